// Statistics of the samples a chart shows, from block aggregates, against a
// plain computation over the same samples; and the label under the chart in
// the window following zoom and new readings.

#include "blockaggregates.h"
#include "chartline.h"
#include "chartseries.h"
#include "chartstatistics.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "testsupport.h"
#include "widget.h"
#include "windowfixture.h"

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QTabWidget>

#include <cmath>
#include <limits>

namespace {

// The start instant of every series here. TestSeries steps 250 ms from it and windowLabel steps
// 500 ms, so the times in text_data's expected strings follow from it; for example, sample 3 is at
// 10:32:05.873.
const QDateTime firstTime(QDate(2026, 12, 17), QTime(10, 32, 5, 123));

// Samples of a kind, 250 ms apart.
class TestSeries : public ChartSeries
{
public:
    // The tests fill this directly. The line sees only as many samples as it has been told to
    // take, and time(i) is derived from the index rather than stored.
    std::vector<double> values;
    int size() const override { return int(values.size()); }
    double value(int i) const override { return values[size_t(i)]; }
    QDateTime time(int i) const override { return firstTime.addMSecs(qint64(i) * 250); }
    QVariant label(int) const override { return QVariant(); }
};

// Deterministic samples, so a run can be rebuilt and checked. The noise is at most 0.014 in size
// (0.01 + 0.004). Any kind not named here, such as "0 +- 0.01", gets the noise alone. "drift to
// 1e6" rises by 10 per sample and reaches about 999990 at i = 99999.
double sampleValue(const QString &kind, int i)
{
    const double noise = 0.01 * std::sin(i * 0.7) + 0.004 * std::cos(i * 1.3);
    if (kind == QLatin1String("1e6 +- 0.01"))
        return 1e6 + noise;
    if (kind == QLatin1String("drift to 1e6")) // the zoomed part is nearly flat
        return i * 10.0 + noise;
    if (kind == QLatin1String("gaps")) {
        // NaN comes every 97 samples from i = 5, and for the whole run 3000 to 3399. It is tested
        // first, so 3039, a multiple of 1013, is NaN and not infinity.
        if (i % 97 == 5 || (i >= 3000 && i < 3400))
            return std::numeric_limits<double>::quiet_NaN();
        // Infinity falls on multiples of 1013, including i = 0, so every "gaps" run that starts at
        // 0 begins with a non-finite sample.
        if (i % 1013 == 0)
            return std::numeric_limits<double>::infinity();
        return 3.0 + std::sin(i / 50.0) + noise;
    }
    return noise;
}

// The plain computation: every sample of the run, in long double.
struct Plain {
    // All fields stay zero when the run has no finite sample.
    int count = 0;
    double minimum = 0, maximum = 0, mean = 0, deviation = 0;
};

// Reference figures over the inclusive run first..last, skipping NaN and both infinities. The
// first pass finds count, min, max and the sum, all in long double. The second pass sums squares
// of distances from the finished mean, which avoids the cancellation of summing raw squares.
Plain plain(const std::vector<double> &v, int first, int last)
{
    Plain p;
    long double sum = 0;
    for (int i = first; i <= last; ++i) {
        if (!std::isfinite(v[size_t(i)]))
            continue;
        if (p.count == 0 || v[size_t(i)] < p.minimum)
            p.minimum = v[size_t(i)];
        if (p.count == 0 || v[size_t(i)] > p.maximum)
            p.maximum = v[size_t(i)];
        ++p.count;
        sum += v[size_t(i)];
    }
    if (p.count == 0)
        return p;
    // Worked case: for 1, NaN, 3 the count is 2, the mean 2 and m2 is 1 + 1 = 2, so the deviation
    // is sqrt(2/1) ≈ 1.4142, as text_data expects.
    const long double mean = sum / p.count;
    long double m2 = 0;
    for (int i = first; i <= last; ++i) {
        if (std::isfinite(v[size_t(i)]))
            m2 += (v[size_t(i)] - mean) * (v[size_t(i)] - mean);
    }
    p.mean = double(mean);
    // This is the sample deviation with n - 1. A single finite sample gives 0, not a division by
    // zero.
    p.deviation = p.count > 1 ? double(std::sqrt(m2 / (p.count - 1))) : 0.0;
    return p;
}

// The tolerance is scaled by the reference b. For a mean near 1e6 with relative 1e-14, a
// difference of up to about 1e-8 passes.
bool near(double a, double b, double relative, double absolute)
{
    return std::fabs(a - b) <= absolute + relative * std::fabs(b);
}

} // namespace

class TestChartStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Warnings are collected for the whole run, and cleanup checks them after each test
        // function, so a stray warning fails the function that caused it.
        testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    }
    void cleanup() { TESTSUPPORT_CHECK_WARNINGS(); }

    void zooms_data();
    void zooms();
    void growingLine();
    void text_data();
    void text();
    void windowLabel();
};

void TestChartStatistics::zooms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // There are 4 kinds times 12 runs, so 48 rows named "kind: run".
    const QStringList kinds { QStringLiteral("1e6 +- 0.01"), QStringLiteral("0 +- 0.01"),
                              QStringLiteral("drift to 1e6"), QStringLiteral("gaps") };
    // Runs chosen against the block layout (16, 256, 4096, 65536 samples):
    // inside a block, on its edges, across levels, up to an unfinished tail.
    const struct {
        const char *name;
        int total, first, last;
    } zooms[] = {
        { "whole, short", 1000, 0, 999 },
        { "one sample", 1000, 500, 500 },
        { "inside one block", 1000, 17, 30 },
        { "one block exactly", 1000, 16, 31 },
        { "across one block edge", 1000, 10, 20 },
        { "aligned blocks", 100000, 4096, 65535 },
        { "unaligned, all levels", 100000, 7, 99990 },
        { "whole, long", 100000, 0, 99999 },
        { "into the unfinished tail", 100000, 65530, 99999 },
        { "last sample", 100000, 99999, 99999 },
        { "two groups apart", 100000, 255, 4352 },
        { "a gap only", 100000, 3100, 3300 },
    };
    // Worked boundaries: "two groups apart" starts at 255, the last sample of the first 256-block,
    // and ends at 4352 = 4096 + 256. "into the unfinished tail" starts 6 samples before the end of
    // the first 65536-block, and 100000 samples never fill a second one. "a gap only" in the
    // "gaps" kind lies wholly inside the NaN run.
    for (const QString &kind : kinds) {
        for (const auto &z : zooms)
            QTest::addRow("%s: %s", qPrintable(kind), z.name) << kind << z.total << z.first << z.last;
    }
}

void TestChartStatistics::zooms()
{
    QFETCH(QString, kind);
    QFETCH(int, total);
    QFETCH(int, first);
    QFETCH(int, last);

    TestSeries series;
    for (int i = 0; i < total; ++i)
        series.values.push_back(sampleValue(kind, i));
    ChartLine line(nullptr, Qt::red);
    line.setSeries(&series);
    // take reports how many samples it accepted. The statistics cover only samples the line has
    // taken.
    QCOMPARE(line.take(total), total);

    const ChartStatistics s = ChartStatistics::of(line, first, last);
    const Plain p = plain(series.values, first, last);
    // shown counts every sample in the run, non-finite ones included, while count matches the
    // finite samples plain() counts. For "one sample", spanMs is 0.
    QCOMPARE(s.shown, last - first + 1);
    QCOMPARE(s.count, p.count);
    QCOMPARE(s.firstTime, series.time(first));
    QCOMPARE(s.lastTime, series.time(last));
    QCOMPARE(s.spanMs, qint64(last - first) * 250);
    // Only the "a gap only" rows of "gaps" end here. With no finite sample, min, max, mean and
    // deviation have no reference value.
    if (p.count == 0)
        return;
    // These are exact comparisons, because the minimum and maximum are samples picked out, not
    // computed.
    QCOMPARE(s.minimum, p.minimum);
    QCOMPARE(s.maximum, p.maximum);
    QVERIFY2(near(s.mean, p.mean, 1e-14, 1e-12), qPrintable(QStringLiteral("mean %1, plain %2")
                                                               .arg(s.mean, 0, 'g', 17).arg(p.mean, 0, 'g', 17)));
    // Sums of squares in double would get 1e6 +- 0.01 wrong in every digit.
    QVERIFY2(near(s.standardDeviation, p.deviation, 1e-7, 1e-12),
             qPrintable(QStringLiteral("deviation %1, plain %2")
                            .arg(s.standardDeviation, 0, 'g', 17).arg(p.deviation, 0, 'g', 17)));
}

// Figures follow samples as they are taken, one at a time, across block
// and level boundaries; and a cleared line starts afresh.
void TestChartStatistics::growingLine()
{
    // Samples arrive one per take(1), so the aggregates must grow in place. The checks fall at i =
    // 0, 255, 510 and so on, and at 4095 and 4096 around the 4096 level. first = i / 3 starts each
    // run part-way in; at i = 4096 that is 1365.
    TestSeries series;
    ChartLine line(nullptr, Qt::red);
    line.setSeries(&series);
    for (int i = 0; i < 5000; ++i) {
        series.values.push_back(sampleValue(QStringLiteral("1e6 +- 0.01"), i));
        QCOMPARE(line.take(1), 1);
        if (i % 255 == 0 || i == 4095 || i == 4096) {
            const int first = i / 3;
            const ChartStatistics s = ChartStatistics::of(line, first, i);
            const Plain p = plain(series.values, first, i);
            QCOMPARE(s.count, p.count);
            // An absolute tolerance of 0 is enough here, since the mean is near 1e6 and the
            // relative term alone gives about 1e-8.
            QVERIFY(near(s.mean, p.mean, 1e-14, 0));
            QVERIFY(near(s.standardDeviation, p.deviation, 1e-7, 1e-12));
        }
    }
    line.clear();
    // The series still holds 5000 values, yet nothing is shown after clear(). The figures come
    // from what the line has taken, not from the series.
    QCOMPARE(ChartStatistics::of(line, 0, 10).shown, 0);
    ChartStatistics empty;
    // A default-constructed value yields this text whatever the decimals.
    QCOMPARE(empty.text(2), QStringLiteral("No readings shown"));
}

void TestChartStatistics::text_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected strings: min and max keep their own digits, so 999999.99 appears although decimals
    // is 1. The deviation of the spread row, about 0.011547, shows as 0.012. A row with no finite
    // value drops the statistics and keeps counts and times.
    QTest::newRow("one reading") << QList<double> { 2.5 } << 1
                                 << "1 reading: min 2.5, max 2.5, mean 2.5, std. dev. 0.0, "
                                    "from 2026-12-17 10:32:05.123 to 2026-12-17 10:32:05.123 (00:00:00.000)";
    QTest::newRow("spread below the resolution")
        << QList<double> { 1000000.01, 999999.99, 1000000.01, 999999.99 } << 1
        << "4 readings: min 999999.99, max 1000000.01, mean 1000000.0, std. dev. 0.012, "
           "from 2026-12-17 10:32:05.123 to 2026-12-17 10:32:05.873 (00:00:00.750)";
    QTest::newRow("gaps") << QList<double> { 1, nan, 3 } << 2
                          << "3 readings, 1 without a value: min 1.00, max 3.00, mean 2.00, std. dev. 1.4142, "
                             "from 2026-12-17 10:32:05.123 to 2026-12-17 10:32:05.623 (00:00:00.500)";
    QTest::newRow("gaps only") << QList<double> { nan, nan } << 2
                               << "2 readings, 2 without a value "
                                  "from 2026-12-17 10:32:05.123 to 2026-12-17 10:32:05.373 (00:00:00.250)";
}

void TestChartStatistics::text()
{
    QFETCH(QList<double>, values);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    TestSeries series;
    for (double v : values)
        series.values.push_back(v);
    ChartLine line(nullptr, Qt::red);
    line.setSeries(&series);
    line.take(values.size());
    QCOMPARE(ChartStatistics::of(line, 0, values.size() - 1).text(decimals), expected);
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms, and 3 × 86400000 adds three days.
    QCOMPARE(ChartStatistics::spanText(qint64(86400000) * 3 + 3723004), QStringLiteral("3 d 01:02:03.004"));
}

// The label under the chart: the whole item, then a zoomed part, then
// readings that arrive while zoomed out again.
void TestChartStatistics::windowLabel()
{
    testsupport::WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    // The lookups below go by object name and fail at the first null dereference if a name
    // changes. Only the label is checked with QVERIFY.
    QVERIFY(fixture.show());
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentWidget(w.findChild<QWidget *>(QStringLiteral("tabChart")));
    auto *label = w.findChild<QLabel *>(QStringLiteral("lblChartStatistics"));
    QVERIFY(label);
    QVERIFY(!label->accessibleName().isEmpty());
    auto *chart = w.findChild<DMMChart *>(QStringLiteral("chart"));

    ItemData *item = w.currentActiveItem();
    std::vector<double> values;
    // Each reading is 500 ms after the previous one, and values mirrors what was appended so
    // plain() can serve as the reference. Every value is finite.
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const int k = int(values.size());
            auto *r = new DmmData;
            r->setDateTime(firstTime.addMSecs(qint64(k) * 500));
            values.push_back(1e6 + 0.01 * std::sin(k * 0.7));
            r->appendValue(values.back());
            r->appendValueText(QString::number(values.back(), 'f', 2));
            r->setUnit(1, QStringLiteral("mm/s"));
            r->setFunction(QStringLiteral("Velocity"));
            item->appendReading(r);
        }
    };
    add(3000);
    w.findChild<QComboBox *>(QStringLiteral("cbbChartUnit"))->setCurrentIndex(1); // shows the item again
    // QTRY polls until the chart has caught up, since it takes the new readings later, not during
    // appendReading.
    QTRY_COMPARE(chart->chartLines().first()->count(), 3000);

    // Builds the label text the window should show, from plain figures over first..last. shown
    // equals count because no value is missing, and the chart's own decimals are used so only the
    // figures can differ.
    auto expected = [&](int first, int last) {
        ChartStatistics s;
        const Plain p = plain(values, first, last);
        s.shown = s.count = last - first + 1;
        s.minimum = p.minimum;
        s.maximum = p.maximum;
        s.mean = p.mean;
        s.standardDeviation = p.deviation;
        s.firstTime = firstTime.addMSecs(qint64(first) * 500);
        s.lastTime = firstTime.addMSecs(qint64(last) * 500);
        s.spanMs = qint64(last - first) * 500;
        return s.text(chart->decimals());
    };
    QTRY_COMPARE(label->text(), expected(0, 2999));

    // A drag over the middle of the plot zooms in.
    const QRect plot = chart->plotArea();
    // Synthetic drag events. A move reports no button but holds the left one, and a release
    // reports the left button with none held.
    auto send = [chart](QEvent::Type type, QPoint pos) {
        QMouseEvent event(type, pos, chart->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &event);
    };
    // The drag goes down and right, from a quarter of the width near the top to half the width
    // near the bottom.
    send(QEvent::MouseButtonPress, plot.topLeft() + QPoint(plot.width() / 4, 5));
    send(QEvent::MouseMove, plot.topLeft() + QPoint(plot.width() / 2, plot.height() - 5));
    send(QEvent::MouseButtonRelease, plot.topLeft() + QPoint(plot.width() / 2, plot.height() - 5));
    // Waiting for a full redraw and a first visible index above 0 ensures the label is compared
    // against a zoomed range that is in place.
    QTRY_VERIFY(chart->isZoomed() && chart->fullRedrawCount() > 0 && chart->visibleFirst() > 0);
    QTRY_COMPARE(label->text(), expected(chart->visibleFirst(), chart->visibleLast()));
    // The zoom must end before the last reading, so the label really reflects a part of the run.
    QVERIFY(chart->visibleLast() < 2999);

    // Zoomed out by a drag up and left, then fed more readings.
    send(QEvent::MouseButtonPress, plot.topLeft() + QPoint(plot.width() / 2, plot.height() / 2));
    // Dragging up and left, the opposite way, zooms back out.
    send(QEvent::MouseMove, plot.topLeft() + QPoint(plot.width() / 4, plot.height() / 4));
    send(QEvent::MouseButtonRelease, plot.topLeft() + QPoint(plot.width() / 4, plot.height() / 4));
    QTRY_VERIFY(!chart->isZoomed());
    add(1000);
    w.findChild<QComboBox *>(QStringLiteral("cbbChartUnit"))->setCurrentIndex(2);
    // After zooming out, the label must again cover every reading, including the 1000 added later.
    QTRY_COMPARE(label->text(), expected(0, 3999));
}

QTEST_MAIN(TestChartStatistics)
#include "tst_chartstatistics.moc"
