/*
 * Tests the Histogram widget: how values fall into the bars of its ranges, how an empty or filled
 * plot is laid out and painted, and its static helpers for tick steps, count label placement and
 * range separators. Most tests build a fresh Histogram, install the eight ranges from
 * startupRanges, grab it into an RGB32 image and inspect pixels. toWidget maps plot coordinates
 * (origin bottom-left) to widget pixels through the margins, and hasInk finds anything drawn other
 * than white or a given colour. Painting at twice the pixels is checked by rerunning this same
 * binary as a child with QT_SCALE_FACTOR set to 2.
 */
#include "histogram.h"
#include "histogrambar.h"
#include "histogramgroup.h"
#include "testsupport.h"

#include <QtTest>

#include <QImage>
#include <QProcess>
#include <climits>
#include <limits>

namespace {

// The ranges the main window installs, bottom bar first.
QList<QPair<double, double>> startupRanges()
{
    // The outer ranges end at the lowest and largest finite doubles. As the counting rows show, an
    // upper bound belongs to its own bar and a lower bound to the bar below: 200 lands in bar 1
    // and 200.05 in bar 2.
    const double lowest = std::numeric_limits<double>::lowest();
    const double highest = std::numeric_limits<double>::max();
    return {{lowest, 0}, {0, 200}, {200, 400}, {400, 600}, {600, 800},
            {800, 1000}, {1000, 1250}, {1250, highest}};
}

// One count per group, in the order of the groups, which is bar order starting at the bottom.
QList<int> counts(const Histogram &histogram)
{
    QList<int> result;
    for (const HistogramGroup *group : histogram.groups())
        result.append(group->count());
    return result;
}

QImage render(Histogram &histogram)
{
    // RGB32 has no alpha, so pixels compare directly with colours made by qRgb, such as barRgb.
    return histogram.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixel of a point given in plot coordinates (origin bottom-left).
QPoint toWidget(const Histogram &histogram, QPointF p)
{
    // Plot y grows upward and widget y downward, so bars have negative plot y. For example, at
    // height 400 with a bottom margin of 50, plot y -30 maps to widget y 320.
    return QPoint(int(p.x()) + histogram.margins().left(),
                  int(p.y()) + histogram.height() - histogram.margins().bottom());
}

bool hasInk(const QImage &image, const QRect &area, QRgb exclude)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only the low 24 bits are tested for white, and pixels of the excluded colour are
            // ignored. What is left is text, lines or other ink.
            if ((pixel & 0xffffff) != 0xffffff && pixel != exclude)
                return true;
        }
    return false;
}

// The bar fill colour the pixel checks look for or exclude.
const QRgb barRgb = qRgb(250, 150, 0);

} // namespace

class TestHistogram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::installWarningGuard(); }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void counting_data();
    void counting();
    void emptyStartupLayout();
    void countLabelPlacement();
    void separator_data();
    void separator();
    void noRanges();
    void tickStepMatchesRunningSum();
    void extremeValuesPaint();
    void drawnAtDevicePixelRatio();
};

void TestHistogram::counting_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("upper bound inclusive") << QList<double>{200} << QList<int>{0, 1, 0, 0, 0, 0, 0, 0};
    QTest::newRow("just above a bound") << QList<double>{200.05} << QList<int>{0, 0, 1, 0, 0, 0, 0, 0};
    // -1e300 lies above the lowest double, so it falls into the first range together with 0 and
    // -3.5.
    QTest::newRow("zero and negatives in the first bar")
        << QList<double>{0, -3.5, -1e300} << QList<int>{3, 0, 0, 0, 0, 0, 0, 0};
    // Traced: 1 and 199 go to bar 1, 400 to bar 2 (upper bound inclusive), 401 to bar 3, 1250 to
    // bar 6, and 1250.1 and 99999 to bar 7.
    QTest::newRow("mixed") << QList<double>{1, 199, 400, 401, 1250, 1250.1, 99999}
                           << QList<int>{0, 2, 1, 1, 0, 0, 1, 2};
}

void TestHistogram::counting()
{
    QFETCH(QList<double>, values);
    QFETCH(QList<int>, expected);

    Histogram histogram;
    histogram.setRanges(startupRanges());
    histogram.setValues(values);
    QCOMPARE(counts(histogram), expected);

    // Adding the values one by one counts the same; clearing empties all.
    Histogram added;
    added.setRanges(startupRanges());
    for (double v : values)
        added.addValue(v);
    QCOMPARE(counts(added), expected);
    added.clearValues();
    QCOMPARE(counts(added), QVector<int>(8, 0).toList());
    // Values supplied before the ranges are counted when they arrive.
    Histogram early;
    // With no ranges yet, values are only stored. setRanges then has to count them.
    early.addValues(values);
    early.setRanges(startupRanges());
    QCOMPARE(counts(early), expected);
}

void TestHistogram::emptyStartupLayout()
{
    Histogram histogram;
    histogram.setRanges(startupRanges());
    histogram.setMargins(QMargins(100, 20, 20, 50));
    histogram.resize(520, 420);
    histogram.setXTitle(QStringLiteral("Rate"));
    histogram.setYTitle(QStringLiteral("Thickness(um)"));
    const QImage image = render(histogram);
    // With no values, the maximum is still 1, so the axis runs 0..1. The pitch is the plot height
    // split into eight: (420 - 20 - 50) / 8 = 43.75.
    QCOMPARE(histogram.maxCount(), 1);
    QCOMPARE(histogram.tickStep(), 1);
    QCOMPARE(histogram.pitch(), 350.0 / 8);
    QCOMPARE(histogram.bars().size(), 8);
    for (const HistogramBar *bar : histogram.bars())
        QCOMPARE(bar->rect.width(), 1.0);
    // Two count ticks, 0 at the axis and 1 at the plot's right end.
    const int y = histogram.height() - 50 + 3;
    QList<int> ticks;
    for (int x = 90; x < histogram.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128)
            ticks.append(x);
    // Tick 0 sits one pixel left of the plot at x 99. Tick 1 sits at the right end: 100 + 398 =
    // 498 in the 400-pixel-wide plot.
    QCOMPARE(ticks, (QList<int>{99, 100 + int(399 - 1.0)}));
    // These results match the running sum in tickStepMatchesRunningSum: 10 needs five terms to
    // reach 50, 49.9 needs two, and a zero unit gives 1.
    QCOMPARE(Histogram::tickStepFor(10.0), 5);
    QCOMPARE(Histogram::tickStepFor(49.9), 2);
    QCOMPARE(Histogram::tickStepFor(0.0), 1);
}

void TestHistogram::countLabelPlacement()
{
    Histogram histogram;
    histogram.setRanges(startupRanges());
    histogram.resize(600, 400);
    // Forty values of 100 make bar 1 long, and a single 300 makes bar 2 short. Its width is the
    // bar unit times 40, truncated to whole pixels.
    QList<double> values = QVector<double>(40, 100.0).toList(); // bar 1: long
    values.append(300);               // bar 2: short
    histogram.setValues(values);
    const QImage image = render(histogram);

    const QRectF longBar = histogram.bars().at(1)->rect;
    const QRectF shortBar = histogram.bars().at(2)->rect;
    QCOMPARE(longBar.width(), double(int(40 * histogram.unitWidth())));
    // The label of the long bar lies inside it, the short one's beside it.
    const QRect inside(toWidget(histogram, longBar.topLeft()), toWidget(histogram, longBar.bottomRight()));
    // The rect is shrunk by one pixel to keep to the bar's interior. Ink there other than the bar
    // colour is the count label.
    QVERIFY(hasInk(image, inside.adjusted(1, 1, -1, -1), barRgb));
    const QPoint shortEnd = toWidget(histogram, shortBar.topRight());
    // A strip 60 px wide just right of the short bar's end, as high as the bar, must hold its
    // label.
    const QRect beside(shortEnd.x() + 1, shortEnd.y(), 60, int(shortBar.height()));
    QVERIFY(hasInk(image, beside, barRgb));

    const QRectF bar(0, -30, 10, 20);
    // A label narrower than the bar (8 against 10) takes the bar's own rect. A wider one (12) gets
    // a rect to its right, starting at x 12 with the bar's y and height.
    QCOMPARE(Histogram::countLabelRect(bar, 8, 4), bar);
    QCOMPARE(Histogram::countLabelRect(bar, 12, 4), QRectF(12, -30, 22, 20));
}

void TestHistogram::separator_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("shown");
    // Only the slot height changes between rows: at 1000 px bar 3's slot is tall enough for a
    // separator, at 300 px it is not.
    QTest::newRow("tall slots") << 1000 << true;
    QTest::newRow("short slots") << 300 << false;
}

void TestHistogram::separator()
{
    QFETCH(int, height);
    QFETCH(bool, shown);
    Histogram histogram;
    histogram.setRanges(startupRanges());
    histogram.setMargins(QMargins(100, 20, 20, 50));
    histogram.resize(500, height);
    const QImage image = render(histogram);
    const int fmH = QFontMetrics(histogram.font()).height();
    const QRectF bar = histogram.bars().at(3)->rect;
    QCOMPARE(Histogram::showsSeparator(3, 8, bar.height(), fmH), shown);
    // The first and last bars never get a separator, even with a slot a million units tall.
    QCOMPARE(Histogram::showsSeparator(0, 8, 1e6, fmH), false);
    QCOMPARE(Histogram::showsSeparator(7, 8, 1e6, fmH), false);
    // In a tall slot "|" sits half-way up, left of the axis, clear of the
    // range labels (in a short one the labels themselves reach the middle).
    if (shown) {
        // The middle of bar 3's slot, in widget pixels. Ink must lie within 3 px of it left of the
        // axis, and none a font height above, where range labels would be.
        const QPoint middle = toWidget(histogram, QPointF(0, bar.y() + bar.height() / 2));
        QVERIFY(hasInk(image, QRect(0, middle.y() - 3, histogram.margins().left() - 2, 6), barRgb));
        QVERIFY(!hasInk(image, QRect(0, middle.y() - fmH, histogram.margins().left() - 2, 4), barRgb));
    }
}

void TestHistogram::noRanges()
{
    Histogram histogram;
    histogram.resize(300, 200);
    // Without ranges, values draw no bars: the pitch falls back to 1.0 and no pixel has the bar
    // colour.
    histogram.setValues({1, 2, 3});
    const QImage image = render(histogram);
    QVERIFY(histogram.bars().isEmpty());
    QCOMPARE(histogram.pitch(), 1.0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(image.pixel(x, y) != barRgb);
}

void TestHistogram::drawnAtDevicePixelRatio()
{
    // The scale factor is fixed when the application starts: run this test
    // again in a process of its own at twice the pixels.
    const char *const inner = "MD_TEST_HISTOGRAM_AT_2X";
    if (!qEnvironmentVariableIsSet(inner)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(inner, "1");
        env.insert("QT_SCALE_FACTOR", "2");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Only this slot runs in the child. A PASS line is required because a skip would also exit
        // with 0.
        child.start(QCoreApplication::applicationFilePath(), {"drawnAtDevicePixelRatio"});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestHistogram::drawnAtDevicePixelRatio()"), qPrintable(output));
        return;
    }

    Histogram histogram;
    histogram.setRanges(startupRanges());
    histogram.setMargins(QMargins(100, 20, 20, 50));
    histogram.setXTitle("Rate");
    histogram.setYTitle("Thickness(um)");
    histogram.resize(500, 400);
    histogram.setValues({100, 100, 300});
    histogram.show();
    QVERIFY(QTest::qWaitForWindowExposed(&histogram));
    QCOMPARE(histogram.devicePixelRatioF(), 2.0);
    const QImage image = render(histogram);
    // 500x400 logical units at ratio 2 gives 1000x800 device pixels.
    QCOMPARE(image.size(), QSize(1000, 800));

    // A picture made at one pixel per unit and scaled up comes in uniform
    // 2 x 2 blocks; one drawn at the screen's pixels has finer edges (text).
    int fine = 0;
    // Each 2x2 block whose four pixels differ counts as fine detail. More than 100 such blocks
    // rule out a 1x picture scaled up.
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p)
                ++fine;
        }
    QVERIFY2(fine > 100, qPrintable(QString::number(fine)));

    // The layout is the same as at one pixel per unit: bar 1 where it was.
    const HistogramBar *bar = histogram.bars().at(1);
    const QPoint centre = toWidget(histogram, bar->rect.center());
    // Logical coordinates times 2 give the device pixel at the bar's centre.
    QCOMPARE(image.pixel(centre * 2), barRgb);
}

QTEST_MAIN(TestHistogram)
#include "tst_histogram.moc"

void TestHistogram::tickStepMatchesRunningSum()
{
    // Ordinary bar units give the step of the plain running sum.
    for (double unit = 1e-3; unit < 100; unit *= 1.013) {
        // A unit of 50 or more gives a step of 1. Otherwise units are added until the sum reaches
        // 50, counting the terms; for example 12 gives 12, 24, 36, 48, 60, so 5. Units grow by
        // 1.3% per pass, covering 0.001 to 100.
        int expected = 1;
        if (unit < 50) {
            double sum = unit;
            do {
                sum += unit;
                ++expected;
            } while (sum < 50);
        }
        QCOMPARE(Histogram::tickStepFor(unit), expected);
    }
    // Units no sum of ints can reach 50 with still give a step at once.
    for (double unit : {1e-300, std::numeric_limits<double>::denorm_min(), 1e-12})
        QCOMPARE(Histogram::tickStepFor(unit), INT_MAX);
}

void TestHistogram::extremeValuesPaint()
{
    const double top = std::numeric_limits<double>::max();
    const double bottom = std::numeric_limits<double>::lowest();
    const QList<double> values{1e-300, -1e-300, 1e300, -1e300, top, bottom, 0, 200,
                               std::numeric_limits<double>::denorm_min()};
    // The ranges sit at the ends of the double range, and the values fall on or beside their
    // bounds.
    const QList<QPair<double, double>> ranges{{bottom, -1e300}, {-1e300, 1e-300}, {1e-300, 1e300}, {1e300, top}};
    for (const auto &installed : {startupRanges(), ranges}) {
        // 20x10 is smaller than the 120 px of horizontal margins, so the plot area has no room.
        // Painting must still produce an image and keep the counts.
        for (const QSize size : {QSize(500, 400), QSize(141, 91), QSize(20, 10)}) {
            Histogram histogram;
            histogram.setRanges(installed);
            histogram.setMargins(QMargins(100, 20, 20, 50));
            histogram.resize(size);
            histogram.setValues(values);
            QVERIFY(!render(histogram).isNull());
            // Nine values are given. Only the lowest double lies outside every range, because
            // lower bounds are exclusive, so eight are counted.
            int total = 0;
            for (int count : counts(histogram))
                total += count;
            // Only the lowest double lies outside every range (bounds are exclusive below).
            QCOMPARE(total, values.size() - 1);
        }
    }
}
