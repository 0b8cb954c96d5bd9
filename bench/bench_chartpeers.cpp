// The trend chart beside QCustomPlot and Qwt, in one run: the same values
// (bench_chart's signal with isolated one-sample spikes) at 10^3 to 10^7
// samples, each drawing the full range into a shown 1600 x 900 widget at
// its fastest setting that still draws what it is given. Times the full
// redraw (the whole picture, axes and grid included), saves every picture
// and checks that each one shows every spike. Writes docs/benchmarks.md
// ("Trend chart beside QCustomPlot and Qwt" section) when given its path.
//
// bench_chartpeers [--max N] [--pictures DIR] [docs/benchmarks.md]

#include "chartseries.h"
#include "dmmchart.h"

#include "benchsupport.h"

#include <qcustomplot.h>
#include <qwt_date.h>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_widget.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using benchsupport::cpuModel;

const QSize kSize(1600, 900);
const QColor kInk(250, 150, 0); // the chart's line colour, given to the peers too
const int kSpikes = 12;
const qint64 kStepMs = 10;

double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// bench_chart's signal (a slow swing with a fast ripple, two decimals) and
// kSpikes single samples far outside it, alternately up and down, away
// from the ends.
struct Signal
{
    QDateTime start{QDate(2024, 3, 1), QTime(8, 0)};
    std::vector<double> values;
    std::vector<int> spikes;

    explicit Signal(int count)
        : values(size_t(count))
    {
        for (int k = 0; k < count; ++k)
            values[size_t(k)] = std::round((40 * std::sin(k / 5000.0) + 5 * std::sin(k / 3.0)) * 100) / 100;
        for (int i = 0; i < kSpikes; ++i) {
            const int k = int((i + 0.37) * count / kSpikes);
            spikes.push_back(k);
            values[size_t(k)] = i % 2 ? -90 : 90;
        }
    }
};

class SignalSeries : public ChartSeries
{
public:
    explicit SignalSeries(const Signal &signal)
        : s(signal)
    {
    }
    int size() const override { return int(s.values.size()); }
    double value(int i) const override { return s.values[size_t(i)]; }
    QDateTime time(int i) const override { return s.start.addMSecs(qint64(i) * kStepMs); }
    QVariant label(int i) const override { return QStringLiteral("%1 mm").arg(s.values[size_t(i)], 0, 'f', 2); }

private:
    const Signal &s;
};

void showExposed(QWidget &widget)
{
    widget.resize(kSize);
    widget.show();
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// Spikes whose tip has no pixel of the line's colour within a couple of
// pixels of where the library itself places it.
int missedSpikes(const QImage &picture, const std::vector<QPointF> &tips)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb ink = kInk.rgb() & 0xffffffu;
    int missed = 0;
    for (const QPointF &tip : tips) {
        const int tx = int(std::lround(tip.x()));
        const int ty = int(std::lround(tip.y()));
        bool found = false;
        for (int y = ty - 3; y <= ty + 3 && !found; ++y) {
            for (int x = tx - 2; x <= tx + 2 && !found; ++x) {
                if (image.rect().contains(x, y) && (image.pixel(x, y) & 0xffffffu) == ink)
                    found = true;
            }
        }
        missed += found ? 0 : 1;
    }
    return missed;
}

struct Result
{
    double ms = 0;
    double cachedMs = 0; // ours only: a redraw that keeps its grid layer
    int missed = 0;
};

QString savedAs(const QString &folder, const QString &name, int samples)
{
    return QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(samples));
}

int runsFor(int samples)
{
    return samples >= 10000000 ? 7 : samples >= 1000000 ? 11 : 15;
}

// Ours: the whole picture is redrawn when its grid labels change (two and
// three decimals in turn, as a new scale would); the title alone keeps the
// grid layer and redraws the line and titles.
Result runOurs(const Signal &signal, const QString &folder, double *minValue, double *maxValue)
{
    SignalSeries series(signal);
    DMMChart chart;
    chart.setLeftMargin(70);
    chart.setBottomMargin(68);
    chart.setXTitle(QStringLiteral("Date Time"));
    chart.setYTitle(QStringLiteral("mm"));
    chart.setDecimals(2);
    showExposed(chart);
    chart.setSeries(&series, 0);
    while (chart.isLoading())
        QCoreApplication::processEvents();
    chart.repaint();
    const int samples = int(signal.values.size());
    const int runs = runsFor(samples);
    int flip = 0;
    auto retitle = [&] { chart.setXTitle(++flip % 2 ? QStringLiteral("Date Time ") : QStringLiteral("Date Time")); };
    Result result;
    const int before = chart.fullRedrawCount();
    result.ms = medianMs(runs, [&] {
        chart.setDecimals(chart.decimals() == 2 ? 3 : 2);
        retitle();
        chart.repaint();
    });
    result.cachedMs = medianMs(runs, [&] {
        retitle();
        chart.repaint();
    });
    if (chart.fullRedrawCount() != before + 2 * runs)
        std::fprintf(stderr, "the chart did not redraw on every run\n");
    chart.setDecimals(2);
    retitle();
    chart.repaint();
    const QImage picture = chart.grab().toImage();
    picture.save(savedAs(folder, QStringLiteral("meterdesk"), samples));
    const ScaleMap map = chart.scaleMap();
    std::vector<QPointF> tips;
    for (int k : signal.spikes)
        tips.emplace_back(map.x(k), map.y(signal.values[size_t(k)]));
    result.missed = missedSpikes(picture, tips);
    *minValue = chart.minimumValue();
    *maxValue = chart.maximumValue();
    return result;
}

// QCustomPlot: adaptive sampling (its default), fast polylines, nothing
// antialiased, date-time ticks; replot() redraws every layer and repaints.
Result runQCustomPlot(const Signal &signal, const QString &folder, double minValue, double maxValue)
{
    const int samples = int(signal.values.size());
    const double t0 = signal.start.toMSecsSinceEpoch() / 1000.0;
    QCustomPlot plot;
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
    QCPGraph *graph = plot.addGraph();
    graph->setAdaptiveSampling(true);
    graph->setPen(QPen(kInk, 1));
    {
        QVector<QCPGraphData> data(samples);
        for (int k = 0; k < samples; ++k)
            data[k] = QCPGraphData(t0 + k * (kStepMs / 1000.0), signal.values[size_t(k)]);
        graph->data()->set(data, true);
    }
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nhh:mm:ss"));
    plot.xAxis->setTicker(ticker);
    plot.xAxis->setRange(t0, t0 + (samples - 1) * (kStepMs / 1000.0));
    plot.yAxis->setRange(minValue, maxValue);
    showExposed(plot);
    plot.replot(QCustomPlot::rpImmediateRefresh);

    Result result;
    result.ms = medianMs(runsFor(samples), [&] { plot.replot(QCustomPlot::rpImmediateRefresh); });
    const QImage picture = plot.grab().toImage();
    picture.save(savedAs(folder, QStringLiteral("qcustomplot"), samples));
    std::vector<QPointF> tips;
    for (int k : signal.spikes)
        tips.emplace_back(plot.xAxis->coordToPixel(t0 + k * (kStepMs / 1000.0)),
                          plot.yAxis->coordToPixel(signal.values[size_t(k)]));
    result.missed = missedSpikes(picture, tips);
    return result;
}

// Qwt: a QwtPlotCurve without antialiasing, either as lines with
// FilterPoints or as dots with ImageBuffer (its own advice for many
// points), a dotted grid, date-time scales. replot() repaints the canvas at
// once; the axes are widgets of their own and are repainted too.
Result runQwt(const Signal &signal, const QString &folder, double minValue, double maxValue, bool dots)
{
    const int samples = int(signal.values.size());
    const double t0 = double(signal.start.toMSecsSinceEpoch());
    std::vector<double> xs(static_cast<size_t>(samples));
    for (int k = 0; k < samples; ++k)
        xs[size_t(k)] = t0 + double(k) * kStepMs;

    QwtPlot plot;
    auto *canvas = new QwtPlotCanvas;
    canvas->setFrameStyle(QFrame::NoFrame);
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    plot.setCanvas(canvas);
    plot.setCanvasBackground(Qt::white);
    plot.plotLayout()->setAlignCanvasToScales(true);
    auto *scaleDraw = new QwtDateScaleDraw(Qt::LocalTime);
    for (int type = QwtDate::Millisecond; type <= QwtDate::Year; ++type)
        scaleDraw->setDateFormat(QwtDate::IntervalType(type), QStringLiteral("yyyy-MM-dd\nhh:mm:ss"));
    plot.setAxisScaleDraw(QwtPlot::xBottom, scaleDraw);
    plot.setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
    plot.setAxisScale(QwtPlot::xBottom, xs.front(), xs.back());
    plot.setAxisScale(QwtPlot::yLeft, minValue, maxValue);

    auto *grid = new QwtPlotGrid;
    grid->setPen(QPen(Qt::black, 1, Qt::DotLine));
    grid->attach(&plot);
    auto *curve = new QwtPlotCurve;
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->setPen(QPen(kInk, 1));
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    if (dots) {
        curve->setStyle(QwtPlotCurve::Dots);
        curve->setPaintAttribute(QwtPlotCurve::ImageBuffer, true);
    }
    curve->setRawSamples(xs.data(), signal.values.data(), samples);
    curve->attach(&plot);
    showExposed(plot);
    plot.replot();

    auto redraw = [&] {
        plot.replot();
        plot.axisWidget(QwtPlot::xBottom)->repaint();
        plot.axisWidget(QwtPlot::yLeft)->repaint();
    };
    Result result;
    result.ms = medianMs(runsFor(samples), redraw);
    const QImage picture = plot.grab().toImage();
    picture.save(savedAs(folder, dots ? QStringLiteral("qwt-dots") : QStringLiteral("qwt-lines"), samples));
    const QPoint origin = canvas->geometry().topLeft();
    std::vector<QPointF> tips;
    for (int k : signal.spikes)
        tips.emplace_back(origin.x() + plot.transform(QwtPlot::xBottom, xs[size_t(k)]),
                          origin.y() + plot.transform(QwtPlot::yLeft, signal.values[size_t(k)]));
    result.missed = missedSpikes(picture, tips);
    return result;
}

struct Row
{
    int samples;
    Result ours, qcp, qwtLines, qwtDots;
};

QString shown(const Result &r)
{
    QString text = QString::number(r.ms, 'f', 2);
    if (r.missed > 0)
        text += QStringLiteral(" (%1 of %2 spikes missing)").arg(r.missed).arg(kSpikes);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv);
    QStringList args = app->arguments().mid(1);
    auto option = [&](const QString &name) {
        const int at = args.indexOf(name);
        if (at < 0)
            return QString();
        const QString value = args.value(at + 1);
        args.erase(args.begin() + at, args.begin() + qMin(at + 2, args.size()));
        return value;
    };
    const QString maxText = option(QStringLiteral("--max"));
    const int maxSamples = maxText.isEmpty() ? 10000000 : maxText.toInt();
    QString folder = option(QStringLiteral("--pictures"));
    const QString docPath = args.value(0);
    QTemporaryDir temporary(QDir::temp().filePath(QStringLiteral("bench_chartpeers-XXXXXX")));
    if (folder.isEmpty()) {
        temporary.setAutoRemove(false);
        folder = temporary.path();
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 2;
    }
    std::printf("pictures in %s\n", qPrintable(folder));
    std::printf("full redraw of a 1600 x 900 widget, median ms\n");
    std::printf("%9s %10s %10s %12s %10s %10s\n", "samples", "meterdesk", "(grid kept)", "QCustomPlot", "Qwt lines",
                "Qwt dots");

    std::vector<Row> rows;
    for (int samples : {1000, 10000, 100000, 1000000, 10000000}) {
        if (samples > maxSamples)
            break;
        const Signal signal(samples);
        Row row{samples, {}, {}, {}, {}};
        double minValue = 0, maxValue = 0;
        row.ours = runOurs(signal, folder, &minValue, &maxValue);
        row.qcp = runQCustomPlot(signal, folder, minValue, maxValue);
        row.qwtLines = runQwt(signal, folder, minValue, maxValue, false);
        row.qwtDots = runQwt(signal, folder, minValue, maxValue, true);
        std::printf("%9d %10s %11.2f %12s %10s %10s\n", samples, qPrintable(shown(row.ours)), row.ours.cachedMs,
                    qPrintable(shown(row.qcp)), qPrintable(shown(row.qwtLines)), qPrintable(shown(row.qwtDots)));
        std::fflush(stdout);
        rows.push_back(row);
    }

    struct Goal { QString text; bool pass; };
    QList<Goal> goals;
    bool oursComplete = true;
    for (const Row &r : rows)
        oursComplete = oursComplete && r.ours.missed == 0;
    goals.append({QStringLiteral("every spike shown by meterdesk at every size"), oursComplete});
    double worst = 0;
    int worstAt = 0;
    QString worstPeer;
    for (const Row &r : rows) {
        const QList<QPair<QString, double>> peers = {
            {QStringLiteral("QCustomPlot"), r.qcp.ms},
            {QStringLiteral("Qwt lines"), r.qwtLines.ms},
            {QStringLiteral("Qwt dots"), r.qwtDots.ms},
        };
        for (const auto &peer : peers) {
            const double ratio = r.ours.ms / peer.second;
            if (ratio > worst) {
                worst = ratio;
                worstAt = r.samples;
                worstPeer = peer.first;
            }
        }
    }
    goals.append({QStringLiteral("no slower than any peer at any size (worst: %1x the time of %2 at %3)")
                      .arg(worst, 0, 'f', 2).arg(worstPeer).arg(worstAt),
                  worst <= 1});
    if (!rows.empty() && rows.back().samples == 10000000) {
        const Row &r = rows.back();
        goals.append({QStringLiteral("at 10^7 >= 3x faster than QCustomPlot (%1x)").arg(r.qcp.ms / r.ours.ms, 0, 'f', 1),
                      r.qcp.ms >= 3 * r.ours.ms});
    }
    bool allPass = true;
    for (const Goal &g : goals) {
        std::printf("%s  %s\n", g.pass ? "PASS" : "FAIL", qPrintable(g.text));
        allPass = allPass && g.pass;
    }
    for (const Row &r : rows) {
        const QList<QPair<QString, int>> misses = {
            {QStringLiteral("QCustomPlot"), r.qcp.missed},
            {QStringLiteral("Qwt lines"), r.qwtLines.missed},
            {QStringLiteral("Qwt dots"), r.qwtDots.missed},
        };
        for (const auto &m : misses) {
            if (m.second > 0)
                std::printf("note: %s drops %d of %d spikes at %d samples\n", qPrintable(m.first), m.second, kSpikes,
                            r.samples);
        }
    }

    if (!docPath.isEmpty() && rows.size() == 5) {
        QString section;
        QTextStream out(&section);
        out << "## Trend chart beside QCustomPlot and Qwt\n\n"
            << "`bench_chartpeers` (CPU: " << cpuModel()
            << "; offscreen platform, release build), median ms for a full redraw of a shown 1600 x 900 widget: "
               "axes, dotted grid, date-time labels and the line over the full range of bench_chart's signal with "
            << kSpikes << " one-sample spikes. meterdesk's full redraw draws its grid layer anew (its labels "
               "change); \"grid kept\" is a redraw that keeps it. Peers at their fastest setting, no antialiasing: "
               "QCustomPlot 2.1.0 with adaptive sampling and fast polylines; Qwt 6.1.4 with QwtPlotCurve as "
               "lines with FilterPoints, and as dots with ImageBuffer. Every picture is saved and checked for "
               "every spike.\n\n"
            << "| samples | meterdesk | grid kept | QCustomPlot | Qwt lines | Qwt dots |\n"
            << "|---:|---:|---:|---:|---:|---:|\n";
        for (const Row &r : rows)
            out << "| " << r.samples << " | " << shown(r.ours) << " | " << QString::number(r.ours.cachedMs, 'f', 2)
                << " | " << shown(r.qcp) << " | " << shown(r.qwtLines) << " | " << shown(r.qwtDots) << " |\n";
        out << "\nGoals (ratios in this run):\n\n";
        for (const Goal &g : goals)
            out << "- " << (g.pass ? "PASS" : "FAIL") << ": " << g.text << "\n";
        out << "\nRun: `bench_chartpeers [--max N] [--pictures DIR] [docs/benchmarks.md]` (built when "
               "`libqcustomplot-dev` and `libqwt-qt5-dev` are installed; pictures go to a new temporary folder "
               "unless a folder is given).\n\n";

        QFile file(docPath);
        QString text;
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
        file.close();
        if (text.isEmpty())
            text = QStringLiteral("# Benchmarks\n\n");
        const int at = text.indexOf(QStringLiteral("## Trend chart beside QCustomPlot and Qwt"));
        if (at >= 0) {
            int end = text.indexOf(QStringLiteral("\n## "), at + 1);
            end = end < 0 ? text.size() : end + 1;
            text.replace(at, end - at, section);
        } else {
            // Right after the chart's own section.
            int end = text.indexOf(QStringLiteral("\n## "), text.indexOf(QStringLiteral("## Trend chart")) + 1);
            end = end < 0 ? text.size() : end + 1;
            text.insert(end, section);
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(docPath));
            return 2;
        }
    }
    return allPass ? 0 : 1;
}
