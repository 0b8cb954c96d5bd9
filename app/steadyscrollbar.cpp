#include "steadyscrollbar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

bool SteadyScrollBar::Look::operator==(const Look &o) const
{
    return size == o.size && ratio == o.ratio && style == o.style && palette == o.palette && state == o.state
        && orientation == o.orientation && direction == o.direction && upsideDown == o.upsideDown
        && ends == o.ends && parts == o.parts;
}

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    // The picture stands in for the style only over a plain background,
    // which it carries, on whole device pixels, and while no part is
    // hovered or pressed (the bar keeps which to itself).
    const QBrush background = palette().brush(backgroundRole());
    const qreal ratio = devicePixelRatioF();
    if (!autoFillBackground() || background.style() != Qt::SolidPattern || ratio != std::round(ratio)
        || underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        picture = QImage();
        QScrollBar::paintEvent(event);
        return;
    }
    // As the bar draws itself at rest.
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    Look look;
    look.size = size();
    look.ratio = ratio;
    look.style = style();
    look.palette = option.palette.cacheKey();
    look.state = int(option.state);
    look.orientation = int(option.orientation);
    look.direction = int(option.direction);
    look.upsideDown = option.upsideDown;
    // A style may draw an arrow as spent once the bar reaches its end.
    look.ends = (option.sliderValue == option.minimum) | (option.sliderPosition == option.minimum) << 1
        | (option.sliderValue == option.maximum) << 2 | (option.sliderPosition == option.maximum) << 3;
    for (QStyle::SubControl part : { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                                     QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage,
                                     QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast,
                                     QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove })
        look.parts << style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);

    if (picture.isNull() || !(look == kept)) {
        picture = QImage(size() * look.ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(look.ratio);
        picture.fill(background.color());
        QPainter on(&picture);
        on.setFont(font());
        on.setPen(QPen(palette().brush(foregroundRole()), 1));
        on.setBackground(background);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &on, this);
        kept = look;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}
