#include "panelfield.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>

PanelField::PanelField(QLabel *label)
    : QWidget(label->parentWidget())
    , label(label)
    , hint(label->sizeHint())
    , minimumHint(label->minimumSizeHint())
{
    setSizePolicy(label->sizePolicy());
    if (QLayout *layout = parentWidget() ? parentWidget()->layout() : nullptr)
        delete layout->replaceWidget(label, this);
    // Without a layout of its own, the field hears of the label's new size
    // as a layout request to itself.
    label->setParent(this);
    label->show();
}

void PanelField::followLabel()
{
    const QSize newHint = label->sizeHint();
    const QSize newMinimum = label->minimumSizeHint();
    if (newHint == hint && newMinimum == minimumHint && label->sizePolicy() == sizePolicy())
        return;
    hint = newHint;
    minimumHint = newMinimum;
    setSizePolicy(label->sizePolicy());
    updateGeometry();
}

bool PanelField::event(QEvent *event)
{
    // A hidden panel hears nothing from the label; it catches up when shown.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        followLabel();
    return QWidget::event(event);
}

void PanelField::resizeEvent(QResizeEvent *event)
{
    label->setGeometry(rect());
    QWidget::resizeEvent(event);
}
