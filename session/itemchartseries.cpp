/*
 * Serves the chart an item's readings as a window starting at a fixed reading index, so chart
 * index i maps to the item's reading first + i. With no item, or when the item gives no reading
 * for an index, each accessor returns an empty or zero value.
 */
#include "itemchartseries.h"

#include "dmmdata.h"
#include "itemdata.h"

void ItemChartSeries::reset(const ItemData *item, int first)
{
    shownItem = item;
    firstReading = first;
}

int ItemChartSeries::size() const
{
    // Clamped at zero when first lies past the last reading, e.g. 3 readings from first 5 give 0
    // rather than -2.
    return shownItem ? qMax(shownItem->readingCount() - firstReading, 0) : 0;
}

double ItemChartSeries::value(int i) const
{
    const DmmData *reading = shownItem ? shownItem->reading(firstReading + i) : nullptr;
    // Only the reading's first value is plotted.
    return reading ? reading->value(0) : 0.0;
}

QDateTime ItemChartSeries::time(int i) const
{
    const DmmData *reading = shownItem ? shownItem->reading(firstReading + i) : nullptr;
    return reading ? reading->dateTime() : QDateTime();
}

QVariant ItemChartSeries::label(int i) const
{
    const DmmData *reading = shownItem ? shownItem->reading(firstReading + i) : nullptr;
    if (!reading)
        return QVariant();
    return QStringLiteral("%1 %2").arg(reading->valueText(0), reading->unit().text);
}

QVector<int> ItemChartSeries::gapStarts() const
{
    QVector<int> out;
    if (!shownItem)
        return out;
    const QVector<int> gaps = shownItem->gaps();
    for (int g : gaps) {
        // Gaps at or before the first reading are dropped; later ones are shifted to series
        // indices, e.g. gap 12 with first 10 becomes 2.
        if (g > firstReading)
            out.append(g - firstReading);
    }
    return out;
}
