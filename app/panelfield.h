#ifndef PANELFIELD_H
#define PANELFIELD_H

#include <QSize>
#include <QWidget>

class QLabel;

/*
 * Holds a label of the live panel in the label's place in its layout and
 * passes the label's size on only when it changes. A QLabel that sits in a
 * layout asks for a new layout of the whole window on every text change
 * (each layout above it does the same once it has run), and the panel's
 * value changes with every reading; a reading of the same width needs
 * none. The label fills the field, so the panel looks the same.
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
    void resizeEvent(QResizeEvent *event) override;

private:
    void followLabel();

    QLabel *label;
    QSize hint;
    QSize minimumHint;
};

#endif // PANELFIELD_H
