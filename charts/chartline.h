#ifndef CHARTLINE_H
#define CHARTLINE_H

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include "blockaggregates.h"

#include <vector>

class ChartPoint;
class ChartSeries;
class DMMChart;

/*
 * One plotted series of the trend chart.
 *
 * Its samples come either from ChartPoints it owns (deleted by clear() and
 * the destructor) or from a ChartSeries it borrows, of which it takes the
 * values in order (take()). Either way it keeps the values in contiguous
 * storage and a min/max pyramid over them, both grown as samples are
 * appended, so that the range of any run of samples is found without
 * walking it, and block aggregates that give the count, mean and spread
 * of any run the same way (the chart's statistics). Non-finite values are kept (as NaN) but left out of every
 * range: they are gaps in the line. Screen positions are not stored: the
 * chart's ScaleMap computes them from the sample's index and value.
 */
class ChartLine : public QObject
{
    Q_OBJECT

public:
    ChartLine(DMMChart *ownerChart, const QColor &color);
    ~ChartLine() override;

    // The owned points; empty while the line reads a series.
    QList<ChartPoint *> points() const { return pointList; }
    const ChartPoint *point(int i) const { return pointList.value(i, nullptr); }
    int count() const { return int(valueStore.size()); }
    double value(int i) const { return valueStore[size_t(i)]; }
    const double *valueData() const { return valueStore.data(); }
    QDateTime time(int i) const;
    QVariant label(int i) const;

    // Takes ownership. Repeated label texts are shared between points. A
    // line that reads a series lets go of it first.
    void append(ChartPoint *point);
    // Deletes every point and lets go of the series.
    void clear();

    // Reads `series` from now on (after clear()); nothing is taken yet.
    void setSeries(const ChartSeries *series);
    const ChartSeries *series() const { return source; }
    // Takes up to `most` further samples of the series; returns how many.
    int take(int most);
    // Samples of the series not taken yet.
    int pending() const;
    // Taken samples that follow missing ones (the series' gap starts).
    QVector<int> gapStarts() const;

    // Smallest and largest finite value among samples first..last
    // (inclusive); false when the run is empty, outside the list or holds
    // no finite value.
    bool valueRange(int first, int last, double *minimum, double *maximum) const;
    // The same over all samples, kept up to date on append (0 and 0 when
    // there is no finite value).
    double allMinimum() const { return allMin <= allMax ? allMin : 0; }
    double allMaximum() const { return allMin <= allMax ? allMax : 0; }
    // Count, mean, spread and range of the finite values among samples
    // first..last (inclusive); empty when the run is outside the list.
    BlockAggregates::Summary summary(int first, int last) const;

    QColor color() const { return lineColor; }
    DMMChart *ownerChart() const { return owner; }

    // Visible window, set by the chart at each full redraw: the number of
    // visible samples and their range (starting at 0, so it includes zero);
    // then the chart's scales.
    void setWindow(int first, int last);
    void setScales(double xScale, double yScale);
    double minValue() const { return minVal; }
    double maxValue() const { return maxVal; }
    double xScale() const { return xScl; }
    double yScale() const { return yScl; }
    int screenCount() const { return visibleCount; }

private:
    void internStrings(ChartPoint *point);
    void appendValue(double v);

    QList<ChartPoint *> pointList;
    const ChartSeries *source = nullptr;
    std::vector<double> valueStore;
    // levelMin[l][b] / levelMax[l][b]: range of block b of 16^(l+1) samples.
    std::vector<std::vector<double>> levelMin;
    std::vector<std::vector<double>> levelMax;
    BlockAggregates aggregates;
    // Empty ranges are +inf .. -inf.
    double allMin;
    double allMax;
    QSet<QString> labels;
    QColor lineColor;
    double minVal = 0;
    double maxVal = 0;
    double xScl = 0;
    double yScl = 0;
    int visibleCount = 0;
    DMMChart *owner;
};

#endif // CHARTLINE_H
