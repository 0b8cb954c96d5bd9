#ifndef HISTOGRAMGROUP_H
#define HISTOGRAMGROUP_H

#include <QList>
#include <QPair>

/*
 * The values of one histogram range: a copy of the histogram's values and
 * those among them that fall into the range (lower exclusive, upper
 * inclusive). Owned by the Histogram.
 */
class HistogramGroup
{
public:
    HistogramGroup(const QPair<double, double> &range, const QList<double> &values);

    // Refills inRange from values.
    void recount();
    int count() const { return inRange.size(); }

    QList<double> values;
    QPair<double, double> range;
    QList<double> inRange;
};

#endif // HISTOGRAMGROUP_H
