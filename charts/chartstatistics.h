#ifndef CHARTSTATISTICS_H
#define CHARTSTATISTICS_H

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

class ChartLine;
class DMMChart;

/*
 * Statistics of the samples a chart shows: how many, their smallest,
 * largest and mean value, their standard deviation (of a sample, n - 1),
 * the first and last time and the span between. Taken from the line's
 * block aggregates, so that it costs the same for a thousand samples as
 * for ten million. Gaps (non-finite values) count as shown samples but
 * enter no figure.
 */
class ChartStatistics
{
    Q_DECLARE_TR_FUNCTIONS(ChartStatistics)

public:
    // Samples first..last (inclusive) of `line`, as far as it has them.
    static ChartStatistics of(const ChartLine &line, int first, int last);
    // What `chart` shows of its first line, as of its last full redraw.
    static ChartStatistics of(const DMMChart &chart);

    // One line for the label under the chart; values with at least
    // `decimals` decimals, as the chart's axis shows them.
    QString text(int decimals) const;

    int shown = 0;   // samples in the range, gaps included
    int count = 0;   // samples with a value
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double standardDeviation = 0; // 0 with fewer than two values
    QDateTime firstTime;
    QDateTime lastTime;
    qint64 spanMs = 0;

    // "1 d 02:03:04.567", "02:03:04.567".
    static QString spanText(qint64 ms);
    // `value` with between `fewest` and `most` decimals: trailing zeros
    // beyond `fewest` are dropped.
    static QString number(double value, int fewest, int most);
};

#endif // CHARTSTATISTICS_H
