// The trend chart beside QCustomPlot and Qwt, in one run: the same values
// (bench_chart's signal with isolated one-sample spikes) at 10^3 to 10^7
// samples, each drawing the full range into a shown 1600 x 900 widget at
// its fastest setting that still draws what it is given. Times the full
// redraw of each (the five plots in turn, so that the machine's load falls
// on all alike), saves every picture and checks that each one shows every
// spike. Writes docs/benchmarks.md ("Trend chart beside QCustomPlot and
// Qwt" section) when given its path.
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
#include <memory>
#include <vector>

namespace {

using benchsupport::cpuModel;

const QSize kSize(1600, 900);
const QColor kInk(250, 150, 0); // the chart's line colour, given to the peers too
const int kSpikes = 12;
const qint64 kStepMs = 10;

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

QString savedAs(const QString &folder, const QString &name, int samples)
{
    return QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(samples));
}

int runsFor(int samples)
{
    return samples >= 10000000 ? 7 : samples >= 1000000 ? 11 : 31;
}

// A chart with the signal loaded, shown and drawn once.
class Plot
{
public:
    virtual ~Plot() = default;
    virtual QWidget *widget() = 0;
    virtual void redraw() = 0;
    // Where the plot itself puts each spike's tip, in widget pixels.
    virtual std::vector<QPointF> tips() const = 0;
};

// Ours. A full redraw is asked for as the window asks for one; the grid
// layer (axes, dotted grid, labels) is kept while its pixels stay the same.
// With `newGrid` its labels change every time (two and three decimals in
// turn, as a new scale changes them), so the grid layer is drawn anew too.
class Ours : public Plot
{
public:
    Ours(const Signal &signal, bool newGrid)
        : signal(signal), series(signal), newGrid(newGrid)
    {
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
    }
    QWidget *widget() override { return &chart; }
    void redraw() override
    {
        if (newGrid)
            chart.setDecimals(chart.decimals() == 2 ? 3 : 2);
        chart.setXTitle(++flip % 2 ? QStringLiteral("Date Time ") : QStringLiteral("Date Time"));
        const int before = chart.fullRedrawCount();
        chart.repaint();
        if (chart.fullRedrawCount() != before + 1)
            std::fprintf(stderr, "the chart did not redraw\n");
    }
    // The picture as the application shows it: two decimals.
    void settle()
    {
        chart.setDecimals(2);
        redraw();
    }
    std::vector<QPointF> tips() const override
    {
        const ScaleMap map = chart.scaleMap();
        std::vector<QPointF> out;
        for (int k : signal.spikes)
            out.emplace_back(map.x(k), map.y(signal.values[size_t(k)]));
        return out;
    }
    double minimumValue() const { return chart.minimumValue(); }
    double maximumValue() const { return chart.maximumValue(); }

private:
    const Signal &signal;
    SignalSeries series;
    DMMChart chart;
    bool newGrid;
    int flip = 0;
};

// QCustomPlot: adaptive sampling (its default), fast polylines, nothing
// antialiased, date-time ticks; replot() redraws every layer and repaints.
class CustomPlot : public Plot
{
public:
    CustomPlot(const Signal &signal, double minValue, double maxValue)
        : signal(signal), t0(signal.start.toMSecsSinceEpoch() / 1000.0)
    {
        const int samples = int(signal.values.size());
        plot.setNotAntialiasedElements(QCP::aeAll);
        plot.setPlottingHints(QCP::phFastPolylines | QCP::phCacheLabels);
        QCPGraph *graph = plot.addGraph();
        graph->setAdaptiveSampling(true);
        graph->setPen(QPen(kInk, 1));
        QVector<QCPGraphData> data(samples);
        for (int k = 0; k < samples; ++k)
            data[k] = QCPGraphData(key(k), signal.values[size_t(k)]);
        graph->data()->set(data, true);
        QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
        ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd\nhh:mm:ss"));
        plot.xAxis->setTicker(ticker);
        plot.xAxis->setRange(key(0), key(samples - 1));
        plot.yAxis->setRange(minValue, maxValue);
        showExposed(plot);
        redraw();
    }
    QWidget *widget() override { return &plot; }
    void redraw() override { plot.replot(QCustomPlot::rpImmediateRefresh); }
    std::vector<QPointF> tips() const override
    {
        std::vector<QPointF> out;
        for (int k : signal.spikes)
            out.emplace_back(plot.xAxis->coordToPixel(key(k)), plot.yAxis->coordToPixel(signal.values[size_t(k)]));
        return out;
    }

private:
    double key(int k) const { return t0 + k * (kStepMs / 1000.0); }
    const Signal &signal;
    double t0;
    QCustomPlot plot;
};

// Qwt: a QwtPlotCurve without antialiasing, either as lines with
// FilterPoints or as dots with ImageBuffer (its own advice for many
// points), a dotted grid, date-time scales. replot() repaints the canvas at
// once; the axes are widgets of their own and are repainted too.
class QwtChart : public Plot
{
public:
    QwtChart(const Signal &signal, double minValue, double maxValue, bool dots)
        : signal(signal), xs(signal.values.size())
    {
        const double t0 = double(signal.start.toMSecsSinceEpoch());
        for (size_t k = 0; k < xs.size(); ++k)
            xs[k] = t0 + double(k) * kStepMs;
        canvas = new QwtPlotCanvas;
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
        curve->setRawSamples(xs.data(), signal.values.data(), int(xs.size()));
        curve->attach(&plot);
        showExposed(plot);
        plot.replot();
    }
    QWidget *widget() override { return &plot; }
    void redraw() override
    {
        plot.replot();
        plot.axisWidget(QwtPlot::xBottom)->repaint();
        plot.axisWidget(QwtPlot::yLeft)->repaint();
    }
    std::vector<QPointF> tips() const override
    {
        const QPoint origin = canvas->geometry().topLeft();
        std::vector<QPointF> out;
        for (int k : signal.spikes)
            out.emplace_back(origin.x() + plot.transform(QwtPlot::xBottom, xs[size_t(k)]),
                             origin.y() + plot.transform(QwtPlot::yLeft, signal.values[size_t(k)]));
        return out;
    }

private:
    const Signal &signal;
    std::vector<double> xs;
    QwtPlot plot;
    QwtPlotCanvas *canvas = nullptr;
};

struct Result
{
    double ms = 0;
    int missed = 0;
};

enum Column { Meterdesk, MeterdeskNewGrid, QCustomPlotColumn, QwtLines, QwtDots, Columns };

const char *const kNames[Columns] = {"meterdesk", "meterdesk-newgrid", "qcustomplot", "qwt-lines", "qwt-dots"};

struct Row
{
    int samples;
    Result r[Columns];
};

// All five plots of one size side by side, their redraws taken in turn so
// that the machine's load falls on each alike.
Row measure(int samples, const QString &folder)
{
    const Signal signal(samples);
    Row row{samples, {}};
    auto ours = std::make_unique<Ours>(signal, false);
    auto oursNewGrid = std::make_unique<Ours>(signal, true);
    std::unique_ptr<Plot> plots[Columns];
    const double minValue = ours->minimumValue();
    const double maxValue = ours->maximumValue();
    plots[QCustomPlotColumn] = std::make_unique<CustomPlot>(signal, minValue, maxValue);
    plots[QwtLines] = std::make_unique<QwtChart>(signal, minValue, maxValue, false);
    plots[QwtDots] = std::make_unique<QwtChart>(signal, minValue, maxValue, true);
    Plot *all[Columns] = {ours.get(), oursNewGrid.get(), plots[QCustomPlotColumn].get(), plots[QwtLines].get(),
                          plots[QwtDots].get()};
    std::vector<double> times[Columns];
    for (int run = 0; run < runsFor(samples); ++run) {
        for (int c = 0; c < Columns; ++c) {
            QElapsedTimer timer;
            timer.start();
            all[c]->redraw();
            times[c].push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    oursNewGrid->settle();
    for (int c = 0; c < Columns; ++c) {
        std::sort(times[c].begin(), times[c].end());
        row.r[c].ms = times[c][times[c].size() / 2];
        const QImage picture = all[c]->widget()->grab().toImage();
        picture.save(savedAs(folder, QString::fromLatin1(kNames[c]), samples));
        row.r[c].missed = missedSpikes(picture, all[c]->tips());
    }
    return row;
}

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
    // The allocator as the program tunes it: big freed blocks stay in the
    // process, so no plot pays page faults for a buffer it allocates afresh.
    const auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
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
    std::printf("full redraw of a 1600 x 900 widget, median ms, the five in turn\n");
    std::printf("%9s %10s %10s %10s %10s %10s\n", "samples", "meterdesk", "new grid", "QCustomPl.", "Qwt lines",
                "Qwt dots");

    std::vector<Row> rows;
    for (int samples : {1000, 10000, 100000, 1000000, 10000000}) {
        if (samples > maxSamples)
            break;
        const Row row = measure(samples, folder);
        std::printf("%9d", samples);
        for (const Result &r : row.r)
            std::printf(" %10s", qPrintable(shown(r)));
        std::printf("\n");
        std::fflush(stdout);
        rows.push_back(row);
    }

    struct Goal { QString text; bool pass; };
    QList<Goal> goals;
    bool oursComplete = true;
    for (const Row &r : rows)
        oursComplete = oursComplete && r.r[Meterdesk].missed == 0 && r.r[MeterdeskNewGrid].missed == 0;
    goals.append({QStringLiteral("every spike shown by meterdesk at every size"), oursComplete});
    double worst = 0;
    int worstAt = 0;
    QString worstPeer;
    for (const Row &r : rows) {
        for (int c : {QCustomPlotColumn, QwtLines, QwtDots}) {
            const double ratio = r.r[Meterdesk].ms / r.r[c].ms;
            if (ratio > worst) {
                worst = ratio;
                worstAt = r.samples;
                worstPeer = QString::fromLatin1(kNames[c]);
            }
        }
    }
    goals.append({QStringLiteral("no slower than any peer at any size (worst: %1x the time of %2 at %3)")
                      .arg(worst, 0, 'f', 2).arg(worstPeer).arg(worstAt),
                  worst <= 1});
    if (!rows.empty() && rows.back().samples == 10000000) {
        const Row &r = rows.back();
        const double ratio = r.r[QCustomPlotColumn].ms / r.r[Meterdesk].ms;
        goals.append({QStringLiteral("at 10^7 >= 3x faster than QCustomPlot (%1x)").arg(ratio, 0, 'f', 1), ratio >= 3});
    }
    bool allPass = true;
    for (const Goal &g : goals) {
        std::printf("%s  %s\n", g.pass ? "PASS" : "FAIL", qPrintable(g.text));
        allPass = allPass && g.pass;
    }
    for (const Row &r : rows) {
        for (int c : {QCustomPlotColumn, QwtLines, QwtDots}) {
            if (r.r[c].missed > 0)
                std::printf("note: %s drops %d of %d spikes at %d samples\n", kNames[c], r.r[c].missed, kSpikes,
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
            << kSpikes << " one-sample spikes. meterdesk redraws the line and titles over its grid layer, "
               "which it keeps while the grid's pixels stay the same; \"new grid\" draws the grid layer anew "
               "as well (its labels change every time). Peers at their fastest setting, no antialiasing: "
               "QCustomPlot 2.1.0 with adaptive sampling and fast polylines; Qwt 6.1.4 with QwtPlotCurve as "
               "lines with FilterPoints, and as dots with ImageBuffer. Every picture is saved and checked for "
               "every spike.\n\n"
            << "| samples | meterdesk | meterdesk, new grid | QCustomPlot | Qwt lines | Qwt dots |\n"
            << "|---:|---:|---:|---:|---:|---:|\n";
        for (const Row &r : rows) {
            out << "| " << r.samples;
            for (const Result &result : r.r)
                out << " | " << shown(result);
            out << " |\n";
        }
        out << "\nGoals (ratios in this run):\n\n";
        for (const Goal &g : goals)
            out << "- " << (g.pass ? "PASS" : "FAIL") << ": " << g.text << "\n";
        out << "\nRun: `bench_chartpeers [--max N] [--pictures DIR] [docs/benchmarks.md]`. It is built when "
               "`libqcustomplot-dev` and `libqwt-qt5-dev` are installed (`tools/install-deps.sh --bench`); "
               "the pictures go to a new temporary folder unless one is given.\n\n";

        // Right after the chart's own section.
        if (!benchsupport::putSection(docPath, section, QStringLiteral("## Trend chart"))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(docPath));
            return 2;
        }
    }
    return allPass ? 0 : 1;
}
