#ifndef PANELFIELD_H
#define PANELFIELD_H

#include <QHash>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

/*
 * Holds a label in the label's place in its layout and passes the label's
 * size on only when it changes. A QLabel that sits in a layout asks for a
 * new layout of the whole window on every text change (each layout above
 * it does the same once it has run), and the panel's value changes with
 * every reading, the status line and the chart's statistics a few times a
 * second; a text of the same size needs none, nor one whose size differs
 * only where the label's size policy ignores it. Working out a label's
 * size lays its text out twice, so the sizes of the texts seen are kept (a
 * value shows again and again) until the label's font, style, look or
 * screen resolution changes (its other settings are made once, before it
 * shows). The label fills the field, so the window looks the same.
 */
class PanelField : public QWidget
{
    Q_OBJECT

public:
    // Takes `label`'s place in its parent's layout and becomes its parent.
    explicit PanelField(QLabel *label);

    QSize sizeHint() const override { return hint; }
    QSize minimumSizeHint() const override { return minimumHint; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Bounds the kept sizes; a meter shows far fewer distinct values.
    enum { MaxKeptSizes = 4096 };
    struct Sizes { QSize hint, minimum; };

    void followLabel();

    QLabel *label;
    QSize hint;
    QSize minimumHint;
    QHash<QString, Sizes> sizes;
    Sizes oneLine;   // any one line of plain text, where the width is ignored
    int sizesDpi = 0;
};

#endif // PANELFIELD_H
