#include "panelfield.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>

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
    label->installEventFilter(this);
    label->show();
}

void PanelField::followLabel()
{
    // Only the text changes from reading to reading; anything else that
    // sizes the label ends the kept sizes (see eventFilter).
    if (label->logicalDpiY() != sizesDpi) {
        sizes.clear();
        oneLine = Sizes();
        sizesDpi = label->logicalDpiY();
    }
    // Layouts take neither size of a label in a direction its policy
    // ignores (the chart's statistics line: as wide as the chart). Then
    // one line of plain text is as tall as any other, and one size serves
    // them all (the statistics are new texts every time).
    const QSizePolicy policy = label->sizePolicy();
    const QString text = label->text();
    const bool anyLine = policy.horizontalPolicy() == QSizePolicy::Ignored && !label->wordWrap() && !text.isEmpty()
        && !text.contains(QLatin1Char('\n'))
        && (label->textFormat() == Qt::PlainText
            || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)));
    const Sizes *kept = nullptr;
    if (anyLine && oneLine.hint.isValid()) {
        kept = &oneLine;
    } else {
        auto found = sizes.constFind(text);
        if (found == sizes.cend()) {
            if (sizes.size() >= MaxKeptSizes)
                sizes.clear();
            found = sizes.insert(text, { label->sizeHint(), label->minimumSizeHint() });
        }
        kept = &*found;
        if (anyLine)
            oneLine = *kept;
    }
    const auto counted = [&policy](QSize size) {
        if (policy.horizontalPolicy() == QSizePolicy::Ignored)
            size.setWidth(0);
        if (policy.verticalPolicy() == QSizePolicy::Ignored)
            size.setHeight(0);
        return size;
    };
    if (counted(kept->hint) == counted(hint) && counted(kept->minimum) == counted(minimumHint)
        && policy == sizePolicy())
        return;
    hint = kept->hint;
    minimumHint = kept->minimum;
    setSizePolicy(label->sizePolicy());
    updateGeometry();
}

bool PanelField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == label) {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
        case QEvent::LanguageChange:
        case QEvent::PolishRequest:
        case QEvent::Polish:
            sizes.clear();
            oneLine = Sizes();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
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
