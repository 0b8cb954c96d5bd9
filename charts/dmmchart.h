#ifndef DMMCHART_H
#define DMMCHART_H

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPixmap>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QVector>

#include "scalemap.h"

class ChartLine;
class ChartPoint;
class ChartSeries;
class QFontMetrics;
class QPainter;
class QTimer;

/*
 * Trend chart of one measurement item: a polyline over sample index with a
 * time axis, a value axis, rectangle zoom and a time cursor.
 *
 * Owns its lines and through them every ChartPoint handed to it; a line
 * may instead read a ChartSeries, whose samples it takes in slices between
 * events and shows as far as it has them. The picture is built in cached
 * layers: the grid (background, axes, dotted grid, tick and time labels),
 * redrawn only when the scales, the size or the font change, and the
 * picture (the grid with titles and lines), where a redraw puts back from
 * the grid only the pixels the previous titles and lines covered. The zoom
 * rectangle and the cursor are an overlay drawn into the picture over
 * pixels kept aside, so pointer moves repaint only the pixels they touch.
 * A redraw of the line
 * costs in proportion to the plot's pixels: where several samples share a
 * pixel column, the column is one vertical span from its smallest to its
 * largest value, extended to where the next column starts, written straight
 * into the layer. Non-finite values are gaps.
 */
class DMMChart : public QFrame
{
    Q_OBJECT

public:
    explicit DMMChart(QWidget *parent = nullptr);
    ~DMMChart() override;

    // Take ownership of the point(s) and append them to line `line` (0).
    void addPoint(ChartPoint *point, int line);
    void addPoints(const QList<ChartPoint *> &points, int line);
    void clearPoints();
    // Makes line `line` read `series` (borrowed) in place of its points and
    // starts taking its samples; seriesGrown() takes those appended since.
    void setSeries(const ChartSeries *series, int line);
    void seriesGrown();
    // Some line has samples of its series still to take.
    bool isLoading() const;
    void setXTitle(const QString &title);
    void setYTitle(const QString &title);
    void setLeftMargin(int px);
    void setBottomMargin(int px);
    void setDecimals(int n);
    // In `format`, or else the one the name's suffix names.
    bool savePicture(const QString &fileName, const QByteArray &format = QByteArray());

    // Read-only state, as of the last full redraw.
    const QList<ChartLine *> &chartLines() const { return lines; }
    QRect plotArea() const { return plotRect; }
    QString xTitle() const { return xTitleText; }
    QString yTitle() const { return yTitleText; }
    int decimals() const { return labelDecimals; }
    double minimumValue() const { return minValue; }
    double maximumValue() const { return maxValue; }
    double xPixelsPerSample() const { return xScale; }
    double yPixelsPerValue() const { return yScale; }
    int samplesPerDivision() const { return pointsPerDivision; }
    int verticalGridLines() const { return xDivisions; }
    int gridStepsUp() const { return yDivisionsUp; }
    int gridStepsDown() const { return yDivisionsDown; }
    double valueGridStep() const { return valueStep; }
    bool isZoomed() const { return zoomed; }
    bool isSelecting() const { return selecting; }
    int visibleFirst() const { return firstIndex; }
    int visibleLast() const { return lastIndex; }
    bool isIndicatorShown() const { return indicatorShown; }
    int indicatorPosition() const { return indicatorIndex; }
    // Samples after missing ones that the last full redraw marked with a
    // dashed vertical line (within the visible window).
    QVector<int> gapMarks() const { return markedGaps; }
    // Number of full redraws so far (coalescing is observable in tests).
    int fullRedrawCount() const { return redraws; }

    // Where samples and values land, as of the last full redraw.
    ScaleMap scaleMap() const { return scales; }

    // A time label under a vertical grid line: the sample it names, the
    // rectangle its text is centred in, the text.
    struct TimeLabel {
        int sample;
        QRect rect;
        QString text;
    };
    // The time labels drawn with `fm`, left to right.
    QVector<TimeLabel> timeLabels(const QFontMetrics &fm) const;

    // Pure geometry, shared by painting, pointer handling and tests.
    static int pointsPerDivisionFor(double xScale);
    static double valueStepFor(double yScale);
    static QString axisLabel(double value, int decimals);
    static int zeroLineY(const QRect &plot, double minValue, double maxValue, double yScale);
    // Time labels of `divisions` grid lines, one each `perDivision` samples
    // from sample `first` of `line`, centred under their grid line with
    // their top at `top`; where neighbours would touch, only every n-th
    // grid line from the first gets one (grid lines are drawn regardless).
    static QVector<TimeLabel> layoutTimeLabels(const ChartLine &line, int first, int perDivision, int divisions,
                                               const ScaleMap &map, int top, const QFontMetrics &fm);
    // Vertices of the polyline of `count` samples. With `reduce`, a pixel
    // column holding several samples gets only its first, smallest, largest
    // and last value, which covers the same pixels as every sample would.
    // Samples first .. first + count - 1 of the line are drawn; non-finite
    // ones give no vertex (the chart draws each finite run on its own).
    static QVector<QPoint> polylinePoints(const ChartLine &line, int first, int count, const ScaleMap &map,
                                          bool reduce);

    // Pixel columns of a reduced line: per column the screen y of its first
    // and last finite sample and the span of all of them (yTop <= yBottom);
    // joined says the column's first sample and the previous column's last
    // are both finite neighbours, so a segment connects them. Columns
    // without a finite sample are left out.
    struct Column {
        int x;
        int yFirst, yTop, yBottom, yLast;
        bool joined;
    };
    static QVector<Column> columns(const ChartLine &line, int first, int count, const ScaleMap &map);

public slots:
    void slotTmrIndicatorTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool hasPoints() const;
    void requestFullRedraw();
    void computeScales();
    void computeGrid();
    void drawGrid(QPainter &painter, QImage &layer);
    void drawDottedLine(QPainter &painter, QImage &layer, int x1, int y1, int x2, int y2);
    void drawTitles(QPainter &painter);
    void drawLine(QImage &layer, const ChartLine *line);
    void drawGapMarks(QImage &layer, const ChartLine *line);
    void markDrawn(int dx0, int dy0, int dx1, int dy1);
    void restoreDrawn();
    void redrawPicture();
    void takeSeries();
    int clampedIndicator() const;
    QString indicatorText() const;
    QRect indicatorLabelRect(const QFontMetrics &fm, int x, const QString &text) const;
    QRegion overlayRegion() const;
    void drawOverlay(QPainter &painter) const;
    void updateOverlay();
    void putOverlay();
    void takeOverlay();
    QImage newLayer() const;
    static void copyLayer(QImage &to, const QImage &from);

    // Everything the grid layer's pixels follow from. Not the scales
    // themselves but the columns and rows they put the grid lines on: a new
    // reading changes the scale a little and the grid, most of the time,
    // not at all.
    struct GridKey {
        QSize pixels;
        qreal dpr = 0;
        QFont font;
        QRect plot;
        int leftMargin = 0;
        double valueStep = 0;
        QVector<int> columns, rows;
        int zeroY = 0, perDivision = 0, xDivisions = 0, stepsUp = 0, stepsDown = 0;
        int decimals = 0, first = 0, labelled = 0;
        quint64 generation = 0;
        bool points = false;
        bool operator==(const GridKey &o) const;
    };
    // The pixels of one dotted grid line as QPainter's stroker sets them,
    // drawn once per length and scale and stamped for every line of the
    // grid: a dotted pen on a scaled painter goes through the general dash
    // stroker, a polygon per dot.
    struct DotPattern {
        bool vertical = false;
        int length = -1;
        qreal dpr = 0;
        QVector<QPoint> ink; // device pixels, relative to the line's start
        QVector<QRgb> colors;
    };
    const DotPattern &dotPattern(bool vertical, int length, qreal dpr);

    int leftMargin = 60;
    int rightMargin = 20;
    int topMargin = 40;
    int bottomMargin = 40;
    QRect plotRect;
    QList<ChartLine *> lines;
    QImage gridLayer;
    GridKey gridKey;
    bool gridValid = false;
    // Bumped when the samples are replaced (the time labels name them).
    quint64 samplesGeneration = 0;
    DotPattern dotPatterns[2];
    // The picture: the grid with titles and lines. Per device column, the
    // rows the titles and lines were drawn on ([top, bottom], empty when
    // top > bottom), put back from the grid before the next redraw.
    QImage linesLayer;
    QVector<int> drawnTop;
    QVector<int> drawnBottom;
    QTimer *indicatorTimer;
    QTimer *seriesTimer;
    bool axesDirty = true;
    bool linesDirty = true;
    QColor backgroundColor = Qt::white;
    double minValue = 0;
    double maxValue = 0;
    double xScale = 0;
    double yScale = 0;
    ScaleMap scales;
    double xGridPx = 0;
    double yGridPx = 0;
    int xDivisions = 0;
    int yDivisionsUp = 0;
    int yDivisionsDown = 0;
    int pointsPerDivision = 0;
    double valueStep = 0;
    bool indicatorShown = false;
    int indicatorIndex = -1;
    bool selecting = false;
    bool zoomed = false;
    int firstIndex = 0;
    int lastIndex = 0;
    int selectionStartX = 0;
    int selectionStartY = 0;
    int selectionEndX = 0;
    int selectionEndY = 0;
    QMutex mutex;
    QColor indicatorColor = QColor(0, 100, 250);
    QString xTitleText;
    QString yTitleText;
    int labelDecimals = 0;

    // Overlay pixels currently drawn into the picture, and what they hid
    // (device pixels).
    QRegion overlayDrawn;
    QVector<QRect> hiddenRects;
    QVector<QImage> hiddenPixels;
    bool repaintPending = false;
    int redraws = 0;
    QVector<int> markedGaps;
    QColor gapColor = QColor(200, 60, 60);
};

#endif // DMMCHART_H
