/*
 * Builds one sentence describing the trend chart. It names the item, gives the reading count and
 * the shown span by position and time, and adds that span's value range when the first chart line
 * reports one. Only the first chart line is ever read.
 */
#include "chartdescription.h"

#include "chartline.h"
#include "dmmchart.h"
#include "itemdata.h"

#include <QDateTime>

QString ChartDescription::text(const DMMChart *chart, const ItemData *item)
{
    QString text = item ? item->name() : QString();
    const QList<ChartLine *> &lines = chart->chartLines();
    // The first line's count stands for the whole chart; with no lines the text says there are no
    // readings.
    const int count = lines.isEmpty() ? 0 : lines.first()->count();
    if (count == 0)
        return tr("%1: no readings").arg(text);

    int first = 0;
    int last = count - 1;
    if (chart->isZoomed()) {
        // Zoomed bounds are clamped so first stays within the readings and last never falls before
        // first, e.g. count 5, visibleFirst 7, visibleLast 2 gives first 4 and last 4.
        first = qBound(0, chart->visibleFirst(), count - 1);
        last = qBound(first, chart->visibleLast(), count - 1);
    }
    const QString format = QStringLiteral("yyyy/M/d H:mm:ss");
    const QString readings = count == 1 ? tr("1 reading") : tr("%1 readings").arg(count);
    // Positions are shown one-based, so readings 0 to 9 read as 1 to 10.
    text = tr("%1: %2, shown %3 to %4 (%5 to %6)")
               .arg(text, readings)
               .arg(first + 1)
               .arg(last + 1)
               .arg(lines.first()->time(first).toString(format), lines.first()->time(last).toString(format));
    double lowest = 0;
    double highest = 0;
    if (lines.first()->valueRange(first, last, &lowest, &highest)) {
        const int decimals = chart->decimals();
        // trimmed() drops the trailing space left when there is no item and so no unit.
        text += tr(", values %1 to %2 %3")
                    .arg(QString::number(lowest, 'f', decimals), QString::number(highest, 'f', decimals),
                         item ? item->unit() : QString())
                    .trimmed();
    }
    return text;
}
