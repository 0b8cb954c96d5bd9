/*
 * Exercises DMMChart, a widget that plots ChartLine series of ChartPoint readings, together with
 * ScaleMap, the mapping from samples and values to pixels, mostly by grabbing the painted widget
 * and checking its pixels against independent computations. Fixture shows a chart of fixed size
 * whose plot area the tests expect at (60, 40), 900 by 440 pixels. Helpers build points, classify
 * pixels, send raw mouse events and redo the grid-step searches and the hit test with plain loops
 * for comparison. Several tests draw the same data on a fresh chart and compare whole images, so
 * cached layers and incremental redraws must give the pixels of a full redraw.
 */
#include "chartline.h"
#include "chartseries.h"
#include "chartpoint.h"
#include "dmmchart.h"
#include "scalemap.h"
#include "testsupport.h"

#include <QtTest>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QRgb lineRgb = qRgb(250, 150, 0);

// Readings lie one second apart from a fixed start so that time labels advance. The text is the
// value with two decimals, and data is that text followed by a unit.
ChartPoint *makePoint(double value, int second = 0)
{
    const QDateTime time(QDate(2024, 3, 1), QTime(8, 0).addSecs(second));
    const QString text = QString::number(value, 'f', 2);
    return new ChartPoint(value, text, time, -1, -1, QVariant(QStringLiteral("%1 mm").arg(text)));
}

// A sine with a period of about 44 samples (14π), so values stay within ±amplitude and the chart's
// range is predictable.
QList<ChartPoint *> makePoints(int count, double amplitude = 10)
{
    QList<ChartPoint *> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.append(makePoint(amplitude * std::sin(i / 7.0), i));
    return points;
}

bool isWhite(QRgb pixel)
{
    // Compares only the RGB bytes and ignores alpha.
    return (pixel & 0xffffff) == 0xffffff;
}

// A step from 10 to 30 at sample `step`, which may follow missing samples.
struct StepSeries : ChartSeries {
    int count = 0;
    int step = 0;
    bool gap = false;
    // Values and times come on demand: time i is i seconds after a fixed start, and gapStarts
    // names step as the first sample after missing ones only when gap is set.
    int size() const override { return count; }
    double value(int i) const override { return i < step ? 10 : 30; }
    QDateTime time(int i) const override { return QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i); }
    QVariant label(int) const override { return QVariant(); }
    QVector<int> gapStarts() const override { return gap ? QVector<int> { step } : QVector<int>(); }
};

bool isDark(QRgb pixel)
{
    // qGray below 128 counts as ink: axes, ticks and text.
    return qGray(pixel) < 128;
}

// A 980 x 520 chart: with the default margins the plot is 900 x 440.
struct Fixture
{
    Fixture()
    {
        // Shown and exposed so that grab() renders what the screen shows.
        chart.resize(980, 520);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
    }
    QImage picture()
    {
        // Converted to RGB32 so that images compare by colour alone, whatever format the grab has.
        return chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QPoint plotPoint(int x, int y) const
    {
        // Takes coordinates relative to the plot area and returns them in widget coordinates.
        return chart.plotArea().topLeft() + QPoint(x, y);
    }
    // The device pixels of `image` (grabbed) that a pixel given in the
    // chart's own coordinates covers: one, or several on a scaled screen,
    // where a one-pixel line lies on some of them.
    static QVector<QRgb> pixelsAt(const QImage &image, const QPoint &point)
    {
        // first is the device pixel where the logical pixel starts. end is at least one past it
        // and reaches the device pixel holding the logical pixel's far edge. At ratio 1.5, logical
        // x 3 gives first 4 and end max(5, ceil(6)) = 6, so device pixels 4 and 5; at ratio 1 it
        // is just the pixel itself.
        const qreal ratio = image.devicePixelRatio();
        QVector<QRgb> covered;
        auto first = [ratio](int at) { return int(at * ratio); };
        auto end = [ratio](int at) { return qMax(int(at * ratio) + 1, int(std::ceil((at + 1) * ratio))); };
        for (int y = first(point.y()); y < end(point.y()); ++y) {
            for (int x = first(point.x()); x < end(point.x()); ++x)
                covered << image.pixel(x, y);
        }
        return covered;
    }
    DMMChart chart;
};

// The grid steps found by stepping through the candidates one by one.
int plainPointsPerDivision(double xScale)
{
    if (!(xScale > 0))
        return 0;
    for (int c : {1, 2, 3, 5, 10, 20, 30, 40})
        if (c * xScale >= 80)
            return c;
    int n = 50;
    while (n * xScale < 80)
        n += 50;
    return n;
}

// The same search for the value axis with a 30-pixel minimum. At 200 pixels per unit, 0.1 gives 20
// and 0.2 gives 40, so 0.2; at 0.01, multiples of 50 are tried until 3000 reaches 30 pixels.
double plainValueStep(double yScale)
{
    if (!(yScale > 0))
        return 0;
    for (double c : {0.00001, 0.0001, 0.001, 0.01, 0.1, 0.2, 0.3, 0.5, 0.8, 1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 30.0, 40.0})
        if (c * yScale >= 30)
            return c;
    double n = 50;
    while (n * yScale < 30)
        n += 50;
    return n;
}

// The sample under x the way a scan over stored screen points finds it.
int scanIndexAt(int x, int count, double xScale, int plotWidth)
{
    if (x < 0)
        return 0;
    if (x > plotWidth)
        return count - 1;
    for (int k = 0; k < count; ++k) {
        const int sx = int(k * xScale + 0.5);
        if (sx == x)
            return k;
        if (sx > x) {
            const int before = qMax(k - 1, 0);
            const int bx = int(before * xScale + 0.5);
            return x - bx <= sx - x ? before : k;
        }
    }
    return count - 1;
}

// QTest::mouseMove moves the cursor instead of sending an event; send the
// events themselves.
void mouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // A move carries no held buttons even between press and release; a release reports the
    // released button with none held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
void press(QWidget *w, QPoint pos) { mouse(w, QEvent::MouseButtonPress, pos); }
void move(QWidget *w, QPoint pos) { mouse(w, QEvent::MouseMove, pos, Qt::NoButton); }
void release(QWidget *w, QPoint pos) { mouse(w, QEvent::MouseButtonRelease, pos); }

} // namespace

class TestDMMChart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::installWarningGuard(); }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void emptyChart();
    void rangeAndScales_data();
    void rangeAndScales();
    void axisLabel_data();
    void axisLabel();
    void gridOfThousandSamples();
    void indexAtMatchesScan_data();
    void indexAtMatchesScan();
    void cursorLabelFlips();
    void zoom();
    void zoomWindowAfterClear();
    void savePictureMatchesScreen();
    void reducedPolylineMatchesFull_data();
    void reducedPolylineMatchesFull();
    void pyramidRange();
    void readingsShareARepaint();
    void labelsAreShared();
    void gridStepsMatchPlainSearch();
    void extremeReadingsPaint_data();
    void extremeReadingsPaint();
    void drawnLineMatchesFullPolyline_data();
    void drawnLineMatchesFullPolyline();
    void nonFiniteValuesAreGaps_data();
    void nonFiniteValuesAreGaps();
    void oneMappingForEveryUse_data();
    void oneMappingForEveryUse();
    void lineCursorAndGridShareColumns();
    void timeLabelsDoNotOverlap_data();
    void timeLabelsDoNotOverlap();
    void seriesGapBreaksTheLine_data();
    void seriesGapBreaksTheLine();
    void dottedGridAsThePainterDrawsIt_data();
    void dottedGridAsThePainterDrawsIt();
    void redrawLeavesNothingBehind();
    void newReadingsDrawAsAFreshChart_data();
    void newReadingsDrawAsAFreshChart();
};

// With no readings the range defaults to ±1.1 and there are no vertical grid lines. The axes lie
// one pixel outside the plot, below its bottom row and left of its left column.
void TestDMMChart::emptyChart()
{
    Fixture f;
    const QImage image = f.picture();
    const QRect plot = f.chart.plotArea();
    // 60 left and 40 top, with 20 pixels spare on the right and 40 at the bottom of the 980 by 520
    // widget.
    QCOMPARE(plot, QRect(60, 40, 900, 440));
    QCOMPARE(f.chart.minimumValue(), -1.1);
    QCOMPARE(f.chart.maximumValue(), 1.1);
    QCOMPARE(f.chart.verticalGridLines(), 0);

    // Both axes.
    for (int x = plot.left(); x <= plot.right(); ++x)
        QVERIFY(isDark(image.pixel(x, plot.bottom() + 1)));
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        QVERIFY(isDark(image.pixel(plot.left() - 1, y)));

    // One dotted line, half-way down, and nothing else inside the plot.
    const int zeroY = plot.top() + plot.height() / 2;
    for (int y = plot.top(); y < plot.bottom(); ++y) {
        int dark = 0;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            QVERIFY(pixel != lineRgb);
            dark += isWhite(pixel) ? 0 : 1;
        }
        if (y == zeroY)
            QVERIFY2(dark > plot.width() / 4 && dark < plot.width(), qPrintable(QString::number(dark)));
        else
            QVERIFY2(dark == 0, qPrintable(QStringLiteral("row %1 not blank").arg(y)));
    }
    // Its label left of the axis; no time labels or ticks under the plot.
    bool labelled = false;
    // The zero label must end at least five pixels left of the axis.
    for (int x = 0; x < plot.left() - 5; ++x)
        labelled = labelled || isDark(image.pixel(x, zeroY));
    QVERIFY(labelled);
    for (int y = plot.bottom() + 2; y < image.height(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            QVERIFY(isWhite(image.pixel(x, y)));

    // Presses and moves change nothing visible.
    press(&f.chart, f.plotPoint(100, 100));
    move(&f.chart, f.plotPoint(300, 300));
    release(&f.chart, f.plotPoint(300, 300));
    move(&f.chart, f.plotPoint(500, 200));
    QVERIFY(!f.chart.isZoomed());
    QVERIFY(!f.chart.isIndicatorShown());
    // The whole picture is unchanged, which also shows that no selection rectangle was left
    // behind.
    QCOMPARE(f.picture(), image);
}

void TestDMMChart::rangeAndScales_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<int>("divisions");
    QTest::addColumn<int>("perDivision");

    // Values within ±1 keep the default ±1.1. A maximum of 50 raises the top to 55, 1.1 times the
    // peak, and a minimum of -20 lowers the bottom to -22, while the other end stays at ±1.1. With
    // one to three samples each sample is 300 to 900 pixels wide, so a division is one sample.
    QTest::newRow("one point within -1..1") << QList<double>{0.5} << 1.1 << -1.1 << 1 << 1;
    QTest::newRow("maximum 50") << QList<double>{3, 50, -0.5} << 55.0 << -1.1 << 3 << 1;
    QTest::newRow("minimum -20") << QList<double>{-20, 0.2} << 1.1 << -22.0 << 2 << 1;
}

void TestDMMChart::rangeAndScales()
{
    QFETCH(QList<double>, values);
    QFETCH(double, top);
    QFETCH(double, bottom);
    QFETCH(int, divisions);
    QFETCH(int, perDivision);

    Fixture f;
    int second = 0;
    for (double v : values)
        f.chart.addPoint(makePoint(v, second++), 0);
    const QImage image = f.picture();
    QCOMPARE(f.chart.maximumValue(), top);
    QCOMPARE(f.chart.minimumValue(), bottom);
    // The x scale is the plot width over the sample count, 300 for three samples; the y scale is
    // 440 over the range, such as 440 / 56.1 for the maximum-50 row.
    QCOMPARE(f.chart.xPixelsPerSample(), 900.0 / values.size());
    QCOMPARE(f.chart.verticalGridLines(), divisions);
    QCOMPARE(f.chart.samplesPerDivision(), perDivision);
    QCOMPARE(f.chart.yPixelsPerValue(), 440 / (top - bottom));

    // A time label starts under the plot's left edge.
    const QRect plot = f.chart.plotArea();
    bool label = false;
    for (int y = plot.bottom() + 7; y < plot.bottom() + 20; ++y)
        for (int x = plot.left(); x < plot.left() + 30; ++x)
            label = label || isDark(image.pixel(x, y));
    QVERIFY(label);
    if (values.size() == 1) {
        // One sample gives one vertex, neither none nor a repeated point; the map has x scale 900,
        // the chart's y scale, left edge 60 and zero row 260.
        const QVector<QPoint> vertices = DMMChart::polylinePoints(
            *f.chart.chartLines().first(), 0, 1, ScaleMap(900, f.chart.yPixelsPerValue(), 60, 260), false);
        QCOMPARE(vertices.size(), 1);
    }
}

void TestDMMChart::axisLabel_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    // Thousands and millions take k and M with the given decimals, the sign is kept for negatives,
    // and negated zero is printed without a minus sign.
    QTest::newRow("thousands") << 2500.0 << 1 << "2.5k";
    QTest::newRow("millions") << 3000000.0 << 1 << "3.0M";
    QTest::newRow("below a thousand") << 999.0 << 0 << "999";
    QTest::newRow("zero, no decimals") << 0.0 << 0 << "0";
    QTest::newRow("negated zero") << -0.0 << 2 << "0.00";
    QTest::newRow("negative thousands") << -2500.0 << 1 << "-2.5k";
    QTest::newRow("small step") << 0.2 << 3 << "0.200";
}

void TestDMMChart::axisLabel()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(DMMChart::axisLabel(value, decimals), text);
}

void TestDMMChart::gridOfThousandSamples()
{
    Fixture f;
    f.chart.addPoints(makePoints(1000), 0);
    const QImage image = f.picture();
    // 900 / 1000 = 0.9 pixels per sample; 100 samples per division make 90-pixel divisions, ten of
    // them at offsets 0 to 810.
    QCOMPARE(f.chart.xPixelsPerSample(), 0.9);
    QCOMPARE(f.chart.samplesPerDivision(), 100);
    QCOMPARE(f.chart.verticalGridLines(), 10);
    QCOMPARE(DMMChart::pointsPerDivisionFor(0.9), 100);
    QCOMPARE(DMMChart::pointsPerDivisionFor(9.0), 10);
    // A zero scale gives 0, as the plain search does.
    QCOMPARE(DMMChart::pointsPerDivisionFor(0.0), 0);
    QCOMPARE(DMMChart::valueStepFor(200.0), 0.2);
    QCOMPARE(DMMChart::valueStepFor(0.01), 3000.0);

    // Ten ticks under the axis, 90 pixels apart, from the plot's left edge.
    const QRect plot = f.chart.plotArea();
    QList<int> ticks;
    for (int x = plot.left(); x <= plot.right(); ++x)
        if (isDark(image.pixel(x, plot.bottom() + 4)))
            ticks.append(x);
    // Exactly ten dark pixels on that row means each tick is one pixel wide.
    QCOMPARE(ticks.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(ticks.at(i), plot.left() + 90 * i);
}

void TestDMMChart::indexAtMatchesScan_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("xScale");
    // From 9 pixels per sample down to many samples per pixel, plus a single sample and an empty
    // line.
    QTest::newRow("wide samples") << 100 << 9.0;
    QTest::newRow("odd scale") << 37 << 900.0 / 37;
    QTest::newRow("one sample") << 1 << 900.0;
    QTest::newRow("dense samples") << 1000 << 0.9;
    QTest::newRow("very dense") << 123457 << 900.0 / 123457;
    QTest::newRow("no samples") << 0 << 0.0;
}

void TestDMMChart::indexAtMatchesScan()
{
    QFETCH(int, count);
    QFETCH(double, xScale);
    const int width = 900;
    for (int x = -2; x <= width + 2; ++x)
        QCOMPARE(ScaleMap(xScale, 0, 0, 0).sampleAt(x, count, width), scanIndexAt(x, count, xScale, width));
}

void TestDMMChart::cursorLabelFlips()
{
    Fixture f;
    f.chart.addPoints(makePoints(100), 0);
    f.picture();
    const QRect plot = f.chart.plotArea();
    // The cursor label is looked for in the band of one font height just above the plot.
    const int fmH = QFontMetrics(f.chart.font()).height();

    struct Case { int x; bool leftOfLine; };
    // Far from the right edge the label lies right of the cursor line; near the right edge it lies
    // left of it.
    for (const Case &c : {Case{200, false}, Case{895, true}}) {
        move(&f.chart, f.plotPoint(c.x, 200));
        QVERIFY(f.chart.isIndicatorShown());
        const QImage image = f.picture();
        const int index = f.chart.scaleMap().sampleAt(c.x, 100, 900);
        QCOMPARE(f.chart.indicatorPosition(), index);
        // At exactly 9 pixels per sample the cursor for sample k stands at 9k.
        const int lineX = plot.left() + int(index * 9.0);
        // The cursor line's colour, checked a few pixels into the plot.
        QCOMPARE(image.pixel(lineX, plot.top() + 3), qRgb(0, 100, 250));
        // Ink on each side is counted apart from the cursor line's own column.
        int leftInk = 0, rightInk = 0;
        for (int y = plot.top() - fmH; y < plot.top() - 1; ++y)
            for (int x = plot.left(); x < image.width(); ++x)
                if (!isWhite(image.pixel(x, y)) && x != lineX)
                    (x < lineX ? leftInk : rightInk)++;
        QVERIFY(c.leftOfLine ? leftInk > 0 && rightInk == 0 : rightInk > 0 && leftInk == 0);
    }
    // The timer hides it again.
    f.chart.slotTmrIndicatorTimeout();
    const QImage hidden = f.picture();
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
            QVERIFY(hidden.pixel(x, y) != qRgb(0, 100, 250));
}

void TestDMMChart::zoom()
{
    Fixture f;
    f.chart.addPoints(makePoints(100), 0);
    f.picture();
    auto drag = [&](QPoint from, QPoint to) {
        press(&f.chart, f.plotPoint(from.x(), from.y()));
        move(&f.chart, f.plotPoint(to.x(), to.y()));
        release(&f.chart, f.plotPoint(to.x(), to.y()));
        f.picture();
    };

    // Right and down: samples 12 (x 108) to 33 (the one before x 306).
    drag({100, 50}, {300, 300});
    QVERIFY(f.chart.isZoomed());
    QCOMPARE(f.chart.visibleFirst(), 12);
    QCOMPARE(f.chart.visibleLast(), 33);
    // Samples 12 to 33 are 22 samples, spread over the full 900 pixels.
    QCOMPARE(f.chart.xPixelsPerSample(), 900.0 / 22);

    // Fewer than two samples: the view stays.
    const double step = f.chart.xPixelsPerSample();
    // At about 41 pixels per sample both ends fall on the same sample, so fewer than two samples
    // are selected.
    drag({int(3 * step) + 2, 50}, {int(3 * step) + 6, 300});
    QCOMPARE(f.chart.visibleFirst(), 12);
    QCOMPARE(f.chart.visibleLast(), 33);
    // A click is no drag: the view stays.
    drag({400, 100}, {400, 100});
    QVERIFY(f.chart.isZoomed());

    // While zoomed, new readings do not redraw.
    const int redraws = f.chart.fullRedrawCount();
    f.chart.addPoint(makePoint(1, 101), 0);
    QCoreApplication::processEvents();
    // processEvents lets any queued redraw run before the count is compared.
    QCOMPARE(f.chart.fullRedrawCount(), redraws);

    // Up and left: the full view again, new reading included.
    drag({600, 300}, {200, 100});
    QVERIFY(!f.chart.isZoomed());
    QCOMPARE(f.chart.visibleFirst(), 0);
    // The added reading makes 101 samples, so the last visible index is 100.
    QCOMPARE(f.chart.visibleLast(), 100);
}

void TestDMMChart::zoomWindowAfterClear()
{
    Fixture f;
    f.chart.addPoints(makePoints(1000), 0);
    f.picture();
    // A drag from x 600 to 890 over 1000 samples zooms onto samples after index 600.
    press(&f.chart, f.plotPoint(600, 50));
    move(&f.chart, f.plotPoint(890, 300));
    release(&f.chart, f.plotPoint(890, 300));
    f.picture();
    QVERIFY(f.chart.isZoomed());
    QVERIFY(f.chart.visibleFirst() > 600);

    // Fewer points than the window covered: the zoom ends, nothing past the
    // list is read (the sanitizer build checks that).
    f.chart.clearPoints();
    f.chart.addPoints(makePoints(50), 0);
    move(&f.chart, f.plotPoint(890, 100));
    const QImage image = f.picture();
    QVERIFY(!f.chart.isZoomed());
    // Only 49, the last of the 50 new samples, may be the end of the view.
    QCOMPARE(f.chart.visibleLast(), 49);
    QCOMPARE(f.chart.chartLines().first()->count(), 50);
    QVERIFY(!image.isNull());
}

void TestDMMChart::savePictureMatchesScreen()
{
    Fixture f;
    f.chart.addPoints(makePoints(300), 0);
    f.chart.setXTitle(QStringLiteral("Date Time"));
    f.chart.setYTitle(QStringLiteral("mm"));
    f.picture();
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("chart.png"));
    move(&f.chart, f.plotPoint(450, 100));
    const QImage withCursor = f.picture();
    QVERIFY(Fixture::pixelsAt(withCursor, f.plotPoint(450, 5)).contains(qRgb(0, 100, 250)));
    // The file holds the picture in the screen's own pixels.
    auto saved = [&] {
        QImage image = QImage(fileName).convertToFormat(QImage::Format_RGB32);
        // The loaded image is given the grab's device pixel ratio so the two are compared as the
        // same device pixels.
        image.setDevicePixelRatio(withCursor.devicePixelRatio());
        return image;
    };
    QVERIFY(f.chart.savePicture(fileName));
    QCOMPARE(saved(), withCursor);

    press(&f.chart, f.plotPoint(100, 50));
    move(&f.chart, f.plotPoint(500, 300));
    // The press and move without a release leave a selection in progress, and a saved picture must
    // include its rectangle as the screen shows it.
    QVERIFY(f.chart.isSelecting());
    const QImage onScreen = f.picture();
    // The zoom rectangle is on it.
    const QVector<QRgb> rectangle = Fixture::pixelsAt(onScreen, f.plotPoint(100, 200));
    QVERIFY(std::any_of(rectangle.begin(), rectangle.end(), isDark));

    QVERIFY(f.chart.savePicture(fileName));
    QCOMPARE(saved(), onScreen);
    // A path in a folder that does not exist makes the save fail with false.
    QVERIFY(!f.chart.savePicture(dir.filePath(QStringLiteral("missing/chart.png"))));
    release(&f.chart, f.plotPoint(500, 300));

    // Saved at once after a resize (a page just shown, a window made
    // larger), before the chart was painted again: the picture is brought
    // up to date first.
    f.chart.resize(f.chart.width() + 40, f.chart.height() + 10);
    QVERIFY(f.chart.savePicture(fileName));
    QCOMPARE(saved(), f.picture());
}

void TestDMMChart::reducedPolylineMatchesFull_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("1e5 samples") << 100000;
    QTest::newRow("1e6 samples") << 1000000;
}

void TestDMMChart::reducedPolylineMatchesFull()
{
    QFETCH(int, count);
    ChartLine line(nullptr, QColor(lineRgb));
    // A fixed seed keeps the walk, its rare 40-unit spikes and the sine the same on each run.
    QRandomGenerator random(7);
    double walk = 0;
    for (int i = 0; i < count; ++i) {
        walk += random.bounded(2.0) - 1.0;
        const double spike = random.bounded(1000) == 0 ? 40 : 0;
        line.append(new ChartPoint(walk + spike + 5 * std::sin(i / 50.0), QString(), QDateTime(), -1, -1, QVariant()));
    }
    const int width = 1520;
    const int height = 800;
    double mn = 0, mx = 0;
    QVERIFY(line.valueRange(0, count - 1, &mn, &mx));
    // The + 1 keeps the scale finite for a flat line, and the top value maps ten pixels below the
    // image top.
    const double yScale = height / (mx - mn + 1);
    const int zeroY = int(mx * yScale) + 10;
    const double xScale = double(width) / count;

    auto draw = [&](bool reduce, int *vertexCount) {
        // With reduction the test allows at most four vertices per pixel column, against one per
        // sample without it.
        const QVector<QPoint> vertices = DMMChart::polylinePoints(line, 0, count, ScaleMap(xScale, yScale, 40, zeroY), reduce);
        *vertexCount = vertices.size();
        QImage image(width + 80, height + 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QColor(lineRgb));
        painter.drawPolyline(vertices.constData(), vertices.size());
        return image;
    };
    int fullVertices = 0, reducedVertices = 0;
    const QImage full = draw(false, &fullVertices);
    const QImage reduced = draw(true, &reducedVertices);
    QCOMPARE(fullVertices, count);
    QVERIFY(reducedVertices <= 4 * (width + 1));

    int agreeing = 0, columns = 0;
    for (int x = 0; x < full.width(); ++x) {
        auto extent = [&](const QImage &image, int *top, int *bottom) {
            *top = -1;
            *bottom = -1;
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixel(x, y) == lineRgb) {
                    if (*top < 0)
                        *top = y;
                    *bottom = y;
                }
            }
        };
        int t1, b1, t2, b2;
        extent(full, &t1, &b1);
        extent(reduced, &t2, &b2);
        if (t1 < 0 && t2 < 0)
            continue;
        ++columns;
        // A column agrees when the top and bottom of the line in it differ by at most one pixel;
        // at least 99.5 % of the columns the line reaches must agree.
        if (t1 >= 0 && t2 >= 0 && qAbs(t1 - t2) <= 1 && qAbs(b1 - b2) <= 1)
            ++agreeing;
    }
    QVERIFY(columns >= width);
    QVERIFY2(agreeing >= 0.995 * columns,
             qPrintable(QStringLiteral("%1 of %2 columns agree").arg(agreeing).arg(columns)));
}

void TestDMMChart::pyramidRange()
{
    ChartLine line(nullptr, QColor(lineRgb));
    QRandomGenerator random(3);
    QVector<double> values;
    for (int i = 0; i < 5000; ++i) {
        values.append(random.bounded(200.0) - 100.0);
        line.append(new ChartPoint(values.last(), QString(), QDateTime(), -1, -1, QVariant()));
    }
    // Ranges are inclusive: a ≤ b ≤ 4999, and each must match std::minmax_element over the same
    // samples.
    for (int trial = 0; trial < 2000; ++trial) {
        const int a = random.bounded(5000);
        const int b = a + random.bounded(5000 - a);
        double mn, mx;
        QVERIFY(line.valueRange(a, b, &mn, &mx));
        const auto it = std::minmax_element(values.cbegin() + a, values.cbegin() + b + 1);
        QCOMPARE(mn, *it.first);
        QCOMPARE(mx, *it.second);
    }
    double mn, mx;
    // An end past the last sample, or a start after the end, makes valueRange return false.
    QVERIFY(!line.valueRange(10, 5000, &mn, &mx));
    QVERIFY(!line.valueRange(20, 10, &mn, &mx));
    QCOMPARE(line.allMinimum(), *std::min_element(values.cbegin(), values.cend()));
}

void TestDMMChart::readingsShareARepaint()
{
    Fixture f;
    f.picture();
    const int before = f.chart.fullRedrawCount();
    // Fifty readings added in one go must cost one full redraw, not fifty; QTRY_COMPARE waits for
    // it, and the next processEvents must not add another.
    for (int i = 0; i < 50; ++i)
        f.chart.addPoint(makePoint(i, i), 0);
    QTRY_COMPARE(f.chart.fullRedrawCount(), before + 1);
    QCoreApplication::processEvents();
    QCOMPARE(f.chart.fullRedrawCount(), before + 1);
    QCOMPARE(f.chart.visibleLast(), 49);
}

void TestDMMChart::labelsAreShared()
{
    DMMChart chart;
    const QDateTime time = QDateTime::currentDateTime();
    chart.addPoint(new ChartPoint(1.5, QStringLiteral("1.50"), time, -1, -1, QVariant(QStringLiteral("1.50 mm"))), 0);
    chart.addPoint(new ChartPoint(1.5, QStringLiteral("1.50"), time, -1, -1, QVariant(QStringLiteral("1.50 mm"))), 0);
    const QList<ChartPoint *> points = chart.chartLines().first()->points();
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.at(1)->data.toString(), QStringLiteral("1.50 mm"));
    // Equal constData pointers mean both points share one string buffer, not just equal text.
    QVERIFY(points.at(0)->data.toString().constData() == points.at(1)->data.toString().constData());
    QVERIFY(points.at(0)->text.constData() == points.at(1)->text.constData());
    // An unknown line takes the point and frees it (the sanitizer checks).
    chart.addPoint(makePoint(2), 3);
    QCOMPARE(chart.chartLines().first()->count(), 2);
}

namespace {
// Top and bottom row of the line's colour in column x; -1 when none.
void lineExtent(const QImage &image, int x, int *top, int *bottom)
{
    *top = *bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == lineRgb) {
            if (*top < 0)
                *top = y;
            *bottom = y;
        }
    }
}
} // namespace

void TestDMMChart::drawnLineMatchesFullPolyline_data()
{
    QTest::addColumn<int>("count");
    // 1000 samples are 0.9 pixels each, one vertex per sample; 3000 and a million put several
    // samples in a column.
    QTest::newRow("1e3 samples, a vertex each") << 1000;
    QTest::newRow("3e3 samples, spans") << 3000;
    QTest::newRow("1e6 samples, spans") << 1000000;
}

void TestDMMChart::drawnLineMatchesFullPolyline()
{
    QFETCH(int, count);
    Fixture f;
    QRandomGenerator random(11);
    QList<ChartPoint *> points;
    double walk = 0;
    for (int i = 0; i < count; ++i) {
        walk += random.bounded(2.0) - 1.0;
        // Spikes of 30 about every 500 samples check that extremes inside a column are kept.
        points.append(makePoint(walk + (random.bounded(500) == 0 ? 30 : 0) + 8 * std::sin(i / 40.0), i));
    }
    f.chart.addPoints(points, 0);
    const QImage drawn = f.picture();

    // Every sample stroked by QPainter on the chart's own scales.
    const QRect plot = f.chart.plotArea();
    const double xScale = f.chart.xPixelsPerSample();
    const double yScale = f.chart.yPixelsPerValue();
    // The reference uses the chart's own range and scales, so any difference comes from how the
    // chart strokes the line.
    const int zeroY = DMMChart::zeroLineY(plot, f.chart.minimumValue(), f.chart.maximumValue(), yScale);
    const QVector<QPoint> all = DMMChart::polylinePoints(*f.chart.chartLines().first(), 0, count,
                                                         ScaleMap(xScale, yScale, plot.x(), zeroY), false);
    QImage full(drawn.size(), QImage::Format_RGB32);
    full.fill(Qt::white);
    QPainter painter(&full);
    painter.setPen(QColor(lineRgb));
    painter.drawPolyline(all.constData(), all.size());
    painter.end();

    int agreeing = 0, columns = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        int t1, b1, t2, b2;
        lineExtent(full, x, &t1, &b1);
        lineExtent(drawn, x, &t2, &b2);
        if (t1 < 0 && t2 < 0)
            continue;
        ++columns;
        if (t1 >= 0 && t2 >= 0 && qAbs(t1 - t2) <= 1 && qAbs(b1 - b2) <= 1)
            ++agreeing;
    }
    // All but at most one column of the plot must be reached by the line.
    QVERIFY(columns >= plot.width() - 1);
    QVERIFY2(agreeing >= 0.995 * columns,
             qPrintable(QStringLiteral("%1 of %2 columns agree").arg(agreeing).arg(columns)));
}

void TestDMMChart::nonFiniteValuesAreGaps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("gapAt");
    QTest::newRow("a vertex each") << 30 << 12;
    QTest::newRow("spans") << 200000 << 100000;
}

void TestDMMChart::nonFiniteValuesAreGaps()
{
    QFETCH(int, count);
    QFETCH(int, gapAt);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Fixture f;
    QList<ChartPoint *> points;
    // A bad frame first, then a gap of three in the middle.
    points.append(makePoint(nan, 0));
    for (int i = 1; i < count; ++i) {
        double v = 20 + 10 * std::sin(i / 5.0);
        if (i == gapAt)
            v = inf;
        else if (i == gapAt + 1)
            v = nan;
        else if (i == gapAt + 2)
            v = -inf;
        points.append(makePoint(v, i));
    }
    f.chart.addPoints(points, 0);
    const QImage drawn = f.picture();

    // The range is that of the finite values: 30 plus headroom on top, the
    // fixed -1.1 below.
    QVERIFY(std::isfinite(f.chart.maximumValue()));
    QVERIFY(f.chart.maximumValue() > 30 && f.chart.maximumValue() <= 33.01);
    QCOMPARE(f.chart.minimumValue(), -1.1);
    // Non-finite readings still count as samples, so the last visible index is count - 1.
    QCOMPARE(f.chart.visibleLast(), count - 1);

    const QRect plot = f.chart.plotArea();
    const double xScale = f.chart.xPixelsPerSample();
    // The view is not zoomed, so sample k is also the visible index k.
    auto columnX = [&](int k) { return f.chart.scaleMap().x(k); };
    int lit = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
        int top, bottom;
        lineExtent(drawn, x, &top, &bottom);
        if (top >= 0)
            ++lit;
    }
    // 30 samples are 30 pixels each; 200000 samples are about 0.0045 pixels each.
    if (xScale < 1) {
        // Three samples are less than a column: the line is unbroken.
        QVERIFY2(lit >= plot.width() - 2, qPrintable(QString::number(lit)));
    } else {
        // Drawn from the second sample to the end but for the gap.
        const int expected = columnX(gapAt - 1) - columnX(1) + 1 + columnX(count - 1) - columnX(gapAt + 3) + 1;
        QVERIFY2(qAbs(lit - expected) <= 2, qPrintable(QStringLiteral("%1 of %2").arg(lit).arg(expected)));
        // Between the last sample before the gap and the first after it
        // nothing is drawn; before the second sample neither.
        for (int x = columnX(gapAt - 1) + 1; x < columnX(gapAt + 3); ++x) {
            int top, bottom;
            lineExtent(drawn, x, &top, &bottom);
            QVERIFY2(top < 0, qPrintable(QStringLiteral("column %1 drawn").arg(x)));
        }
        for (int x = plot.left(); x < columnX(1); ++x) {
            int top, bottom;
            lineExtent(drawn, x, &top, &bottom);
            QVERIFY2(top < 0, qPrintable(QStringLiteral("column %1 drawn").arg(x)));
        }
    }
    // The cursor over a gap still names the sample.
    move(&f.chart, f.plotPoint(columnX(gapAt) - plot.x(), 100));
    QVERIFY(f.chart.isIndicatorShown());
}

void TestDMMChart::oneMappingForEveryUse_data()
{
    // A scale, how many samples it spreads over the plot, and one sample
    // with the pixel it must land on: k × scale rounded to the nearest
    // pixel, halves away from the edge.
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("offset");

    // Offsets are k × scale rounded: 3 × 2.3 = 6.9 gives 7, 5 × 0.9 = 4.5 gives 5, 96 × 0.0052 =
    // 0.4992 gives 0, 97 × 0.0052 = 0.5044 gives 1, and 900 / 37 ≈ 24.32 gives 24.
    QTest::newRow("2.3 px per sample") << 2.3 << 400 << 3 << 7;
    QTest::newRow("whole pixels") << 9.0 << 100 << 5 << 45;
    QTest::newRow("odd scale, rounds down") << 900.0 / 37 << 37 << 1 << 24;
    QTest::newRow("half pixel, rounds up") << 0.5 << 1800 << 3 << 2;
    QTest::newRow("0.9, half rounds up") << 0.9 << 1000 << 5 << 5;
    QTest::newRow("dense, below half") << 0.0052 << 100000 << 96 << 0;
    QTest::newRow("dense, past half") << 0.0052 << 100000 << 97 << 1;
    QTest::newRow("one sample") << 900.0 << 1 << 0 << 0;
}

void TestDMMChart::oneMappingForEveryUse()
{
    QFETCH(double, scale);
    QFETCH(int, count);
    QFETCH(int, sample);
    QFETCH(int, offset);
    const int left = 60;
    const int zeroY = 300;
    // The plot width the scale fills, such as 400 × 2.3 = 920.
    const int width = int(count * scale);
    // The same scale on both axes: value v lies as far above the zero line
    // as sample v lies right of the edge.
    const ScaleMap map(scale, scale, left, zeroY);
    QCOMPARE(map.xOffset(sample), offset);
    QCOMPARE(map.x(sample), left + offset);
    // A value maps as many pixels from the zero row as the sample with that index maps from the
    // left edge, above it for positive values and below for negative ones.
    QCOMPARE(map.y(sample), zeroY - offset);
    QCOMPARE(map.y(-sample), zeroY + offset);

    // The line's vertex, with and without reduction, sits on that pixel.
    ChartLine line(nullptr, QColor(lineRgb));
    for (int i = 0; i < count; ++i)
        line.append(new ChartPoint(i, QString(), QDateTime(), -1, -1, QVariant()));
    const QVector<QPoint> vertices = DMMChart::polylinePoints(line, 0, count, map, false);
    QCOMPARE(vertices.size(), count);
    QCOMPARE(vertices.at(sample), QPoint(left + offset, zeroY - offset));
    bool inColumn = false;
    // At least one column span must stand at the sample's x and reach over its row.
    for (const DMMChart::Column &c : DMMChart::columns(line, 0, count, map))
        inColumn = inColumn || (c.x == left + offset && c.yTop <= zeroY - offset && zeroY - offset <= c.yBottom);
    QVERIFY(inColumn);

    // The pointer on that pixel picks a sample drawn there: the cursor line
    // stands on the vertex.
    const int picked = map.sampleAt(offset, count, width);
    QCOMPARE(map.xOffset(picked), offset);
    // Below a pixel per sample several samples share one pixel, so only the picked sample's pixel
    // is checked there.
    if (scale >= 1)
        QCOMPARE(picked, sample);

    // Hit-testing inverts the mapping everywhere on the plot.
    int next = 0;
    // next is the first sample at or right of px, found by a plain scan; past the last sample it
    // is count.
    for (int px = -2; px <= width + 2; ++px) {
        while (next < count && map.xOffset(next) < px)
            ++next;
        QCOMPARE(map.firstAtOrRight(px, count), next);
    }
}

void TestDMMChart::lineCursorAndGridShareColumns()
{
    // 400 samples on a 920-pixel plot: 2.3 pixels per sample, where
    // truncating and rounding part for sample 3 (6.9).
    DMMChart chart;
    chart.resize(1000, 520);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QList<ChartPoint *> points;
    // Odd samples are +5 and even ones -5, so sample 3 is a peak whose vertex is the highest line
    // pixel of its column.
    for (int i = 0; i < 400; ++i)
        points.append(makePoint(i % 2 ? 5 : -5, i));
    chart.addPoints(points, 0);
    const QImage plain = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect plot = chart.plotArea();
    QCOMPARE(chart.xPixelsPerSample(), 2.3);
    const ScaleMap map = chart.scaleMap();
    const int x3 = plot.left() + 7;

    // The drawn line peaks at sample 3's vertex.
    const QVector<QPoint> vertices = DMMChart::polylinePoints(*chart.chartLines().first(), 0, 400, map, false);
    QCOMPARE(vertices.at(3).x(), x3);
    QCOMPARE(plain.pixel(vertices.at(3)), lineRgb);
    int bottom = -1, top = -1;
    lineExtent(plain, x3, &top, &bottom);
    QCOMPARE(top, vertices.at(3).y());
    lineExtent(plain, x3 - 1, &top, &bottom);
    // The column before sample 3's starts lower, so the peak is not drawn one pixel early.
    QVERIFY(top > vertices.at(3).y());

    // The cursor for sample 3 stands on the same column.
    move(&chart, plot.topLeft() + QPoint(7, 100));
    QCOMPARE(chart.indicatorPosition(), 3);
    const QImage withCursor = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(withCursor.pixel(x3, plot.top() + 3), qRgb(0, 100, 250));
    // The column left of the cursor is the same as without it.
    QCOMPARE(withCursor.pixel(x3 - 1, plot.top() + 3), plain.pixel(x3 - 1, plot.top() + 3));

    // Grid lines and their ticks stand on the samples their labels name.
    QCOMPARE(chart.samplesPerDivision(), 40);
    for (int i = 0; i < chart.verticalGridLines(); ++i) {
        const int x = map.x(40 * i);
        // Each tick stands on the column of its sample and is one pixel wide.
        QVERIFY2(isDark(plain.pixel(x, plot.bottom() + 4)), qPrintable(QString::number(x)));
        QVERIFY(!isDark(plain.pixel(x + 1, plot.bottom() + 4)));
    }
    // And a value's grid row is the row a vertex of that value is on.
    QCOMPARE(map.y(0), DMMChart::zeroLineY(plot, chart.minimumValue(), chart.maximumValue(), chart.yPixelsPerValue()));
}

void TestDMMChart::timeLabelsDoNotOverlap_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("secondsApart");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("allFit");

    // A narrow plot with dense readings, a large font, divisions 90 pixels apart, and eight
    // readings an hour apart where every label fits.
    QTest::newRow("600 px, 10^5 readings") << 600 << 100000 << 60 << 0 << false;
    QTest::newRow("exported picture, 10^5 readings, large font") << 980 << 100000 << 1 << 14 << false;
    QTest::newRow("ninety pixels apart") << 980 << 1000 << 60 << 0 << false;
    QTest::newRow("a label a sample, all fit") << 980 << 8 << 3600 << 0 << true;
}

void TestDMMChart::timeLabelsDoNotOverlap()
{
    QFETCH(int, width);
    QFETCH(int, count);
    QFETCH(int, secondsApart);
    QFETCH(int, pointSize);
    QFETCH(bool, allFit);

    DMMChart chart;
    if (pointSize > 0) {
        QFont font = chart.font();
        font.setPointSize(pointSize);
        chart.setFont(font);
    }
    chart.resize(width, 520);
    const QDateTime start(QDate(2026, 12, 17), QTime(0, 0));
    QList<ChartPoint *> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i)
        points.append(new ChartPoint(i % 7, QString(), start.addSecs(qint64(i) * secondsApart), -1, -1, QVariant()));
    chart.addPoints(points, 0);
    const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect plot = chart.plotArea();
    const QFontMetrics fm(chart.font());

    // Each label has the index of its grid line's sample and the rectangle its text takes with
    // these metrics.
    const QVector<DMMChart::TimeLabel> labels = chart.timeLabels(fm);
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.first().sample, 0);
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    for (int i = 1; i < labels.size(); ++i) {
        // Neighbouring labels are at least one blank's width apart.
        QVERIFY2(labels.at(i - 1).rect.right() + blank < labels.at(i).rect.left(),
                 qPrintable(QStringLiteral("labels of samples %1 and %2 touch")
                                .arg(labels.at(i - 1).sample).arg(labels.at(i).sample)));
        // Evenly spaced: every n-th grid line keeps its label.
        QCOMPARE(labels.at(i).sample - labels.at(i - 1).sample, labels.at(1).sample);
    }
    if (allFit)
        QCOMPARE(labels.size(), chart.verticalGridLines());

    // Every grid line keeps its tick.
    int ticks = 0;
    for (int x = plot.left(); x <= plot.right(); ++x)
        ticks += isDark(image.pixel(x, plot.bottom() + 4)) ? 1 : 0;
    // Dropping a label never drops its tick.
    QCOMPARE(ticks, chart.verticalGridLines());

    // The picture shows these labels and no others.
    for (int y = plot.bottom() + 7; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isWhite(image.pixel(x, y)))
                continue;
            bool inLabel = false;
            for (const DMMChart::TimeLabel &label : labels)
                inLabel = inLabel || label.rect.contains(x, y);
            QVERIFY2(inLabel, qPrintable(QStringLiteral("ink at %1, %2 outside the labels").arg(x).arg(y)));
        }
    }
}

void TestDMMChart::seriesGapBreaksTheLine_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("gap");
    // A polyline per run, and one span per pixel column.
    QTest::newRow("few samples, gap") << 40 << true;
    QTest::newRow("few samples, no gap") << 40 << false;
    QTest::newRow("many samples, gap") << 20000 << true;
    QTest::newRow("many samples, no gap") << 20000 << false;
}

void TestDMMChart::seriesGapBreaksTheLine()
{
    QFETCH(int, count);
    QFETCH(bool, gap);
    Fixture f;
    StepSeries series;
    series.count = count;
    series.gap = gap;
    // The step starts a pixel column of its own.
    const ScaleMap map(900.0 / count, 1, 0, 0);
    // Starting half-way, the step moves right until samples step - 1 and step land on different
    // columns, so the join between them has width.
    series.step = count / 2;
    while (map.x(series.step) == map.x(series.step - 1))
        ++series.step;
    // The chart is given a pointer to the series; the series is destroyed before the fixture, and
    // the chart is cleared before that at the end.
    f.chart.setSeries(&series, 0);
    // The line may fill only after events run, so the test waits until it holds every sample.
    QTRY_COMPARE(f.chart.chartLines().at(0)->count(), count);
    const QImage drawn = f.picture();

    QCOMPARE(f.chart.gapMarks(), gap ? QVector<int> { series.step } : QVector<int>());
    const ScaleMap scales = f.chart.scaleMap();
    const int before = scales.x(series.step - 1 - f.chart.visibleFirst());
    const int after = scales.x(series.step - f.chart.visibleFirst());
    // The mark column lies half-way between the two samples, rounded up, and is left out of the
    // join count because the mark covers it.
    const int mark = (before + after + 1) / 2;
    // Between the two levels, the join is drawn only where nothing is missing.
    int joinPixels = 0;
    for (int x = before; x < after; ++x) {
        if (x == mark)
            continue;
        // Rows two pixels inside the two levels hold only the join, not the flat runs at 10 and
        // 30.
        for (int y = scales.y(30) + 2; y <= scales.y(10) - 2; ++y)
            joinPixels += drawn.pixel(x, y) == lineRgb;
    }
    QCOMPARE(joinPixels > 0, !gap);
    // The mark is a dashed line from the top of the plot to its bottom.
    int markPixels = 0;
    // Mark pixels are told apart by their red and green channels, 200 and 60; a dashed line covers
    // more than a quarter of the plot's height but not all of it.
    for (int y = f.chart.plotArea().top(); y <= f.chart.plotArea().bottom(); ++y)
        markPixels += qRed(drawn.pixel(mark, y)) == 200 && qGreen(drawn.pixel(mark, y)) == 60;
    if (gap)
        QVERIFY2(markPixels > f.chart.plotArea().height() / 4 && markPixels < f.chart.plotArea().height(),
                 qPrintable(QString::number(markPixels)));
    else
        QCOMPARE(markPixels, 0);
    f.chart.clearPoints();
}

void TestDMMChart::dottedGridAsThePainterDrawsIt_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("amplitude");
    QTest::newRow("many grid lines") << 1000 << 10.0;
    QTest::newRow("few grid lines") << 7 << 0.5;
}

// The chart stamps its dotted grid; the dots are the ones QPainter's dotted
// pen sets for the same lines, at the screen's scale (run the test with
// QT_SCALE_FACTOR set for other scales).
void TestDMMChart::dottedGridAsThePainterDrawsIt()
{
    QFETCH(int, count);
    QFETCH(double, amplitude);
    Fixture f;
    f.chart.addPoints(makePoints(count, amplitude), 0);
    const QPixmap shot = f.chart.grab();
    const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    // Works in device pixels, so the test holds at any screen scale.
    const qreal dpr = shot.devicePixelRatioF();
    QImage dots(image.size(), QImage::Format_RGB32);
    // The reference has the grab's ratio, so QPainter places its dots as it would on the chart's
    // device.
    dots.setDevicePixelRatio(dpr);
    dots.fill(Qt::white);
    const QRect plot = f.chart.plotArea();
    const ScaleMap map = f.chart.scaleMap();
    {
        QPainter painter(&dots);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        for (int i = 0; i < f.chart.verticalGridLines(); ++i) {
            // The sample index is built in 64 bits before mapping.
            const int x = map.x(qint64(f.chart.samplesPerDivision()) * i);
            painter.drawLine(x, plot.top(), x, plot.bottom());
        }
        for (int sign : { 1, -1 }) {
            const int steps = sign > 0 ? f.chart.gridStepsUp() : f.chart.gridStepsDown();
            for (int j = 0; j <= steps; ++j) {
                // Horizontal lines at whole multiples of the step above and below zero, the zero
                // line included.
                const int y = map.y(sign * j * f.chart.valueGridStep());
                painter.drawLine(plot.left(), y, plot.left() + plot.width(), y);
            }
        }
    }
    QVERIFY(f.chart.verticalGridLines() > 0);
    // Inside the plot, off the ticks on its left and bottom edge; where the
    // line covers a dot there is nothing to compare.
    const QRect inside = plot.adjusted(1, 0, 0, -1);
    // Logical edges go to device pixels, rounding the start up and ending at the last device pixel
    // fully inside, so no part-covered pixel is compared.
    const QRect device(QPoint(int(std::ceil(inside.left() * dpr)), int(std::ceil(inside.top() * dpr))),
                       QPoint(int((inside.right() + 1) * dpr) - 1, int((inside.bottom() + 1) * dpr) - 1));
    int inked = 0;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            // Only pure black and pure white pixels are compared; pixels of the line or of text
            // are skipped.
            const QRgb shown = image.pixel(x, y) & 0xffffff;
            if (shown != 0 && shown != 0xffffff)
                continue;
            const bool dot = (dots.pixel(x, y) & 0xffffff) == 0;
            QVERIFY2((shown == 0) == dot, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            inked += dot ? 1 : 0;
        }
    }
    // More than 100 dots make sure that the grid was compared at all.
    QVERIFY(inked > 100);
}

// Titles, cursor and line are drawn over the cached grid and put back
// before the next redraw: what a chart shows after changes is what a new
// chart shows with the same contents.
void TestDMMChart::redrawLeavesNothingBehind()
{
    Fixture changed;
    changed.chart.addPoints(makePoints(300), 0);
    changed.chart.setXTitle(QStringLiteral("A long horizontal title"));
    changed.chart.setYTitle(QStringLiteral("vertical title"));
    changed.picture();
    move(&changed.chart, changed.plotPoint(200, 100));
    QVERIFY(changed.chart.isIndicatorShown());
    changed.picture();
    // Shorter titles must erase all of the longer ones.
    changed.chart.setXTitle(QStringLiteral("Time"));
    changed.chart.setYTitle(QStringLiteral("mm"));
    changed.picture();
    // The cursor is hidden before the comparison, since the fresh chart has none.
    changed.chart.slotTmrIndicatorTimeout();

    Fixture fresh;
    fresh.chart.addPoints(makePoints(300), 0);
    fresh.chart.setXTitle(QStringLiteral("Time"));
    fresh.chart.setYTitle(QStringLiteral("mm"));
    QCOMPARE(changed.picture(), fresh.picture());
}

void TestDMMChart::newReadingsDrawAsAFreshChart_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<double>("rise"); // added to each new reading's value
    // 895 samples are about one per column, 4000 several per column, and the last row raises each
    // new reading so the maximum and the grid move.
    QTest::newRow("polyline") << 300 << 0.0;
    QTest::newRow("about a sample per column") << 895 << 0.0;
    QTest::newRow("columns") << 4000 << 0.0;
    QTest::newRow("range grows") << 895 << 2.5;
}

void TestDMMChart::newReadingsDrawAsAFreshChart()
{
    // The grid layer is kept while its lines stay on the same pixels; a
    // reading that moves them, or the time labels, must show at once.
    QFETCH(int, start);
    QFETCH(double, rise);
    Fixture grown;
    grown.chart.addPoints(makePoints(start), 0);
    grown.picture();
    QList<double> added;
    Fixture fresh;
    for (int i = 0; i < 12; ++i) {
        // With rise 2.5, reading i is 25 × (i + 1) above the sine, each new one a new maximum.
        const double v = 10 * std::sin((start + i) / 7.0) + rise * (i + 1) * 10;
        added.append(v);
        grown.chart.addPoint(makePoint(v, start + i), 0);
        fresh.chart.clearPoints();
        QList<ChartPoint *> all = makePoints(start);
        // The fresh chart gets the same values and times as the grown one.
        for (int k = 0; k < added.size(); ++k)
            all.append(makePoint(added.at(k), start + k));
        fresh.chart.addPoints(all, 0);
        // Compared after every reading, so a stale frame after any single addition fails.
        QVERIFY2(grown.picture() == fresh.picture(), qPrintable(QStringLiteral("after %1 new readings").arg(i + 1)));
    }
}

QTEST_MAIN(TestDMMChart)
#include "tst_dmmchart.moc"

void TestDMMChart::gridStepsMatchPlainSearch()
{
    // Scales of every ordinary range and plot size: the picture must not
    // change where the plain search ends.
    for (double scale = 1e-5; scale < 1e4; scale *= 1.0137) {
        // A geometric sweep of about 1.37 % per step; points per division are compared only above
        // 1e-4.
        QCOMPARE(DMMChart::valueStepFor(scale), plainValueStep(scale));
        if (scale > 1e-4)
            QCOMPARE(DMMChart::pointsPerDivisionFor(scale), plainPointsPerDivision(scale));
    }
    // height / (1.1 × range + 1.1) is the y scale when the top is 1.1 × range and the bottom -1.1,
    // as for a maximum of 50 over 440 pixels.
    for (int height : {1, 57, 440, 1000})
        for (int range : {1, 3, 7, 11, 100, 1250, 99999, 3000000})
            QCOMPARE(DMMChart::valueStepFor(height / (range * 1.1 + 1.1)),
                     plainValueStep(height / (range * 1.1 + 1.1)));
}

void TestDMMChart::extremeReadingsPaint_data()
{
    QTest::addColumn<QList<double>>("values");
    // The largest and lowest doubles and the smallest subnormal.
    const double top = std::numeric_limits<double>::max();
    const double bottom = std::numeric_limits<double>::lowest();
    const double tiny = std::numeric_limits<double>::denorm_min();
    QTest::newRow("tiny positive") << QList<double>{1e-300, 2e-300};
    QTest::newRow("tiny negative") << QList<double>{-1e-300};
    QTest::newRow("subnormal") << QList<double>{tiny, -tiny};
    QTest::newRow("exponent text 1e19") << QList<double>{0.5, 1e19, 0.7};
    QTest::newRow("huge positive") << QList<double>{1e300};
    QTest::newRow("huge negative") << QList<double>{-1e300, -1e299};
    QTest::newRow("huge both ways") << QList<double>{1e300, -1e300};
    QTest::newRow("largest double") << QList<double>{top};
    QTest::newRow("lowest double") << QList<double>{bottom};
    QTest::newRow("largest both ways") << QList<double>{top, bottom, 0, tiny};
    QTest::newRow("every magnitude") << QList<double>{1e-300, -1e-300, 1e300, -1e300, 1, -1, 0};
}

void TestDMMChart::extremeReadingsPaint()
{
    QFETCH(QList<double>, values);
    // Ordinary, one-pixel, empty and inverted plots, and a tall one.
    for (const QSize size : {QSize(980, 520), QSize(81, 61), QSize(80, 60), QSize(30, 20), QSize(200, 3000)}) {
        DMMChart chart;
        chart.resize(size);
        QList<ChartPoint *> points;
        for (int i = 0; i < values.size(); ++i)
            points.append(makePoint(values.at(i), i));
        chart.addPoints(points, 0);
        QVERIFY(!chart.grab().isNull());

        QVERIFY(std::isfinite(chart.minimumValue()) && std::isfinite(chart.maximumValue()));
        QVERIFY(chart.minimumValue() < chart.maximumValue());
        QVERIFY(std::isfinite(chart.valueGridStep()) && chart.valueGridStep() >= 0);
        // The plot height may be negative, so it is clamped to zero before the bound.
        const int height = qMax(0, chart.plotArea().height());
        // At most one horizontal grid step per 30 pixels of plot, plus two, however large or small
        // the values.
        QVERIFY2(chart.gridStepsUp() + chart.gridStepsDown() <= height / 30 + 2,
                 qPrintable(QStringLiteral("%1 up, %2 down").arg(chart.gridStepsUp()).arg(chart.gridStepsDown())));
        // At most one vertical grid line per 80 pixels of plot, plus one.
        QVERIFY(chart.verticalGridLines() <= qMax(0, chart.plotArea().width()) / 80 + 1);
    }
    // Steps for scales no ordinary range gives.
    for (double scale : {std::numeric_limits<double>::denorm_min(), 1e-300, 1e-30, 1e300,
                         std::numeric_limits<double>::max()}) {
        // Even for scales no plot gives, the value step must be finite and positive and a division
        // must hold at least one sample.
        const double step = DMMChart::valueStepFor(scale);
        QVERIFY(std::isfinite(step) && step > 0);
        QVERIFY(DMMChart::pointsPerDivisionFor(scale) > 0);
    }
}

