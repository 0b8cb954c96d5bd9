#ifndef CHARTSERIES_H
#define CHARTSERIES_H

#include <QDateTime>
#include <QVariant>
#include <QVector>

/*
 * Samples a chart line reads from their owner instead of holding points of
 * its own: a long recording is then plotted without a second copy of every
 * reading, and a line can be filled in slices while the window stays live.
 *
 * The owner keeps the samples alive and their indices stable while a line
 * refers to it; it detaches the line (DMMChart::clearPoints) before it
 * deletes or renumbers them. Samples are only ever appended.
 */
class ChartSeries
{
public:
    virtual ~ChartSeries();

    virtual int size() const = 0;
    // Non-finite values are drawn as gaps.
    virtual double value(int i) const = 0;
    // Shown on the time axis and in the cursor label.
    virtual QDateTime time(int i) const = 0;
    // Text shown after the time in the cursor label.
    virtual QVariant label(int i) const = 0;
    // Samples that follow missing ones, ascending: the line is not joined
    // into them and the chart marks where they start.
    virtual QVector<int> gapStarts() const { return {}; }
};

#endif // CHARTSERIES_H
