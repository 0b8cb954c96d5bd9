#ifndef STEADYSCROLLBAR_H
#define STEADYSCROLLBAR_H

#include <QImage>
#include <QRect>
#include <QScrollBar>
#include <QVector>

class QStyle;

/*
 * A scroll bar that keeps its last picture and puts it out again while
 * what it shows stays the same: every part in its place (the slider, the
 * pages, the arrows), the same ends reached, the same state, palette and
 * style. A view that grows by a few rows a second while it follows its
 * last row sets a new range and value with every batch; with many rows
 * the slider stays where it is, pixel for pixel, for most of them, and the
 * style need not draw the bar again.
 */
class SteadyScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the style draws the bar from, with its raw numbers reduced to
    // where the parts lie and whether the bar stands at an end.
    struct Look {
        QSize size;
        qreal ratio = 0;
        const QStyle *style = nullptr;
        qint64 palette = 0;
        int state = 0;
        int orientation = 0;
        int direction = 0;
        bool upsideDown = false;
        int ends = 0;
        QVector<QRect> parts;
        bool operator==(const Look &o) const;
    };

    Look kept;
    QImage picture;
};

#endif // STEADYSCROLLBAR_H
