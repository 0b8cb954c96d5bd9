/*
 * Holds a copy of the values and the subset inside one range, counted at construction and on each
 * recount.
 */
#include "histogramgroup.h"

HistogramGroup::HistogramGroup(const QPair<double, double> &range, const QList<double> &values)
    : values(values), range(range)
{
    recount();
}

void HistogramGroup::recount()
{
    inRange.clear();
    for (double v : qAsConst(values)) {
        if (range.first < v && v <= range.second)
            inRange.append(v);
    }
}
