#ifndef CHARTDESCRIPTION_H
#define CHARTDESCRIPTION_H

#include <QCoreApplication>
#include <QString>

class DMMChart;
class ItemData;

/*
 * What assistive technology reads for the trend chart: the item, its
 * reading count and the span the chart shows (all of it, or the zoomed
 * part) with its values, from the chart's own view of its readings.
 */
class ChartDescription
{
    Q_DECLARE_TR_FUNCTIONS(ChartDescription)

public:
    static QString text(const DMMChart *chart, const ItemData *item);
};

#endif // CHARTDESCRIPTION_H
