#ifndef HISTOGRAM_H
#define HISTOGRAM_H

#include <QList>
#include <QMargins>
#include <QPair>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class HistogramBar;
class HistogramGroup;

/*
 * Horizontal bar chart of how many values fall into each value range
 * (lower bound exclusive, upper inclusive), bottom range first.
 *
 * Owns one HistogramGroup and one HistogramBar per range. The picture is
 * cached and redrawn only when values, titles or the size change.
 */
class Histogram : public QWidget
{
    Q_OBJECT

public:
    explicit Histogram(QWidget *parent = nullptr);
    ~Histogram() override;

    void setRanges(const QList<QPair<double, double>> &ranges);
    void clearValues();
    // Replace or extend the counted values; the groups are recounted and the
    // picture repainted.
    void setValues(const QList<double> &values);
    void addValues(const QList<double> &values);
    void addValue(double value);
    void setMargins(const QMargins &margins);
    void setXTitle(const QString &title);
    void setYTitle(const QString &title);

    QList<QPair<double, double>> ranges() const { return rangeList; }
    QList<double> values() const { return valueList; }
    QMargins margins() const { return plotMargins; }
    QString xTitle() const { return xTitleText; }
    QString yTitle() const { return yTitleText; }
    const QList<HistogramGroup *> &groups() const { return groupList; }
    const QList<HistogramBar *> &bars() const { return barList; }

    // Results of the last layout (run at the start of every paint).
    void layout();
    int maxCount() const { return maxCountValue; }
    double unitWidth() const { return unitWidthValue; }
    int tickStep() const { return tickStepValue; }
    double pitch() const { return pitchValue; }
    QRectF plotRect() const { return plotArea; }

    // Pure layout helpers.
    static int tickStepFor(double unitWidth);
    static QString lowLabel(int bar, int barCount, double lower, int decimals);
    static QString highLabel(int bar, int barCount, double upper, int decimals);
    static bool showsSeparator(int bar, int barCount, double barHeight, int fontHeight);
    // The rectangle a count label is centred in, for a bar and a text width.
    static QRectF countLabelRect(const QRectF &bar, int textWidth, int blankWidth);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void recountAll();
    void deleteGroups();
    void drawAxes();
    void drawBars();
    void setPlotWindow(QPainter &painter) const;
    QPixmap newLayer() const;

    QMargins plotMargins;
    QRectF plotArea;
    QList<QPair<double, double>> rangeList;
    QList<double> valueList;
    QList<HistogramGroup *> groupList;
    QList<HistogramBar *> barList;
    bool dirty = true;
    QPixmap axesLayer;
    QPixmap barsLayer;
    QPixmap finalLayer;
    int maxCountValue = 0;
    double unitWidthValue = 0;
    int tickStepValue = 0;
    int groupCount = 0;
    double pitchValue = 0;
    QString xTitleText;
    QString yTitleText;
    const int decimals = 1;
};

#endif // HISTOGRAM_H
