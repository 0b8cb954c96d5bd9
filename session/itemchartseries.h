#ifndef ITEMCHARTSERIES_H
#define ITEMCHARTSERIES_H

#include "chartseries.h"

class ItemData;

/*
 * The readings of a measurement item as the trend chart reads them, from
 * reading `first` on: the value, the time and the cursor label ("value
 * text unit") come straight from each reading, so the chart holds no copy
 * of its own beyond the plotted value.
 */
class ItemChartSeries : public ChartSeries
{
public:
    ItemChartSeries() = default;

    void reset(const ItemData *item, int first);
    const ItemData *item() const { return shownItem; }
    int first() const { return firstReading; }

    int size() const override;
    double value(int i) const override;
    QDateTime time(int i) const override;
    QVariant label(int i) const override;
    QVector<int> gapStarts() const override;

private:
    const ItemData *shownItem = nullptr;
    int firstReading = 0;
};

#endif // ITEMCHARTSERIES_H
