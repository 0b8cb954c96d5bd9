#ifndef CHARTLINE_H
#define CHARTLINE_H

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

class ChartPoint;
class DMMChart;

/*
 * One plotted series of the trend chart.
 *
 * Owns its ChartPoints (deleted by clear() and the destructor). Beside them
 * it keeps the values in contiguous storage and a min/max pyramid over them,
 * both grown as points are appended, so that the range of any run of
 * samples is found without walking it. Screen x of visible sample k is
 * computed from k, not stored.
 */
class ChartLine : public QObject
{
    Q_OBJECT

public:
    ChartLine(DMMChart *ownerChart, const QColor &color);
    ~ChartLine() override;

    QList<ChartPoint *> points() const { return pointList; }
    int count() const { return pointList.size(); }
    const ChartPoint *point(int i) const { return pointList.at(i); }
    double value(int i) const { return valueStore[size_t(i)]; }
    const double *valueData() const { return valueStore.data(); }

    // Takes ownership. Repeated label texts are shared between points.
    void append(ChartPoint *point);
    // Deletes every point.
    void clear();

    // Smallest and largest value among samples first..last (inclusive);
    // false when the run is empty or outside the list.
    bool valueRange(int first, int last, double *minimum, double *maximum) const;
    // The same over all samples, kept up to date on append.
    double allMinimum() const { return allMin; }
    double allMaximum() const { return allMax; }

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
    // Screen x of visible sample k, relative to the plot's left edge.
    int screenX(int k) const { return int(k * xScl + 0.5); }

private:
    void internStrings(ChartPoint *point);

    QList<ChartPoint *> pointList;
    std::vector<double> valueStore;
    // levelMin[l][b] / levelMax[l][b]: range of block b of 16^(l+1) samples.
    std::vector<std::vector<double>> levelMin;
    std::vector<std::vector<double>> levelMax;
    double allMin = 0;
    double allMax = 0;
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
