// Trend chart timings on a 1600 x 900 chart, 10^3 to 10^7 samples: a full
// redraw, a pointer move that shows the cursor and one new reading with its
// repaint, each beside a reference that plots the way a literal reading of
// the design does (a heap QPoint per visible sample, every sample drawn,
// every layer copied). Writes docs/benchmarks.md ("Trend chart" section)
// when given its path.

#include "chartline.h"
#include "chartpoint.h"
#include "dmmchart.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using benchsupport::cpuModel;

// Runs the work the given number of times, times each run in milliseconds from the nanosecond
// count, and returns the sorted middle value; runs must be at least 1. With 15 runs it returns
// index 7, the eighth fastest; with an even count it takes the upper of the two middle values.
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

// Each point's value comes from its absolute index, so an offset continues the same signal. For
// example, makePoints(1, samples + n) extends the loaded line in both value and time.
QList<ChartPoint *> makePoints(int count, int offset)
{
    QList<ChartPoint *> points;
    points.reserve(count);
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        const int k = offset + i;
        // The slow swing of amplitude 40 is topped by a ripple of amplitude 5, rounded to two
        // decimals. For example, k = 3 gives 0.024 + 4.207 = 4.231, which becomes 4.23.
        const double v = std::round((40 * std::sin(k / 5000.0) + 5 * std::sin(k / 3.0)) * 100) / 100;
        const QString text = QString::number(v, 'f', 2);
        // Samples are 10 ms apart from a fixed start. The label text repeats the value with the
        // unit, and pointerMove draws it.
        points.append(new ChartPoint(v, text, start.addMSecs(qint64(k) * 10), -1, -1,
                                     QVariant(QStringLiteral("%1 mm").arg(text))));
    }
    return points;
}

// The literal plotting: scan every point for the range, one heap QPoint per
// visible sample, the full polyline, four layer copies.
struct Reference
{
    // Owned here and freed on each full redraw and in the destructor.
    QList<QPoint *> screenPoints;
    QPixmap axes, lines, selection, final;
    QImage screen{1600, 900, QImage::Format_RGB32};
    // The same margins as the chart's: left 70, top 40, right 20, bottom 68. This gives a 1510 x
    // 792 plot area.
    QRect plot{70, 40, 1600 - 20 - 70, 900 - 68 - 40};
    double xScale = 0, yScale = 0, minValue = 0, maxValue = 0;

    ~Reference() { qDeleteAll(screenPoints); }

    void fullRedraw(const QList<ChartPoint *> &points, const QFont &font)
    {
        // The range starts at zero, so it always contains zero and is at least -1..1. It is then
        // widened by a tenth at each end. Values from -45 to 45 give -49.5..49.5 and yScale = 792
        // / 99 = 8.
        double mn = 0, mx = 0;
        for (const ChartPoint *p : points) {
            mx = std::max(mx, p->value);
            mn = std::min(mn, p->value);
        }
        maxValue = std::max(1.0, mx);
        minValue = std::min(-1.0, mn);
        maxValue += std::fabs(maxValue) / 10;
        minValue -= std::fabs(minValue) / 10;
        yScale = plot.height() / (maxValue - minValue);
        // 10^7 samples give about 0.00015 px per sample. No samples give 0, which the grid loop
        // below relies on.
        xScale = points.isEmpty() ? 0 : double(plot.width()) / points.size();
        qDeleteAll(screenPoints);
        screenPoints.clear();
        // These points are relative to the plot area with y not flipped; only pointerMove's search
        // for x reads them.
        for (int k = 0; k < points.size(); ++k)
            screenPoints.append(new QPoint(int(k * xScale + 0.5), int(yScale * points.at(k)->value + 0.5)));

        axes = QPixmap(1600, 900);
        QPainter painter(&axes);
        painter.setFont(font);
        painter.fillRect(0, 0, 1600, 900, Qt::white);
        // The chart's own step rules are used, so both draw the same grid and labels.
        const int ppd = DMMChart::pointsPerDivisionFor(xScale);
        const double gx = ppd * xScale;
        const int zeroY = DMMChart::zeroLineY(plot, minValue, maxValue, yScale);
        // The gx > 0 test stops the loop when xScale is 0. Each vertical line is labelled with the
        // time of the sample at that grid position.
        for (int i = 0; gx > 0 && i < int(plot.width() / gx); ++i) {
            const int x = int(plot.left() + i * gx + 0.5);
            painter.drawLine(x, plot.top(), x, plot.bottom());
            painter.drawText(QRect(x - 40, plot.bottom() + 7, 80, 30), Qt::AlignCenter,
                             points.at(ppd * i)->time.toString(QStringLiteral("yyyy-MM-dd\nhh:mm:ss")));
        }
        const double step = DMMChart::valueStepFor(yScale);
        // Horizontal lines fall at every multiple of step between minValue and maxValue, counted
        // from the zero line.
        for (int j = -int(-minValue / step); j <= int(maxValue / step); ++j) {
            const int y = int(zeroY - j * step * yScale);
            painter.drawLine(plot.left(), y, plot.right(), y);
            painter.drawText(QRect(0, y - 8, 60, 16), Qt::AlignRight, DMMChart::axisLabel(j * step, 1));
        }
        painter.end();

        // The three layer copies are made even though nothing is drawn into two of them, as the
        // literal design does.
        lines = axes.copy();
        // Every sample becomes a vertex, none skipped, with y measured upward from the zero line.
        QVector<QPoint> polyline(points.size());
        for (int k = 0; k < points.size(); ++k)
            polyline[k] = QPoint(int(k * xScale + plot.x()), int(zeroY - yScale * points.at(k)->value));
        QPainter linePainter(&lines);
        linePainter.setPen(QColor(250, 150, 0));
        linePainter.drawPolyline(polyline.constData(), polyline.size());
        linePainter.end();
        selection = lines.copy();
        final = selection.copy();
        // The finished picture is blitted into an offscreen image that plays the part of the
        // window.
        QPainter(&screen).drawPixmap(0, 0, final);
    }

    // This scans linearly for the first sample at or right of x (plot-relative) and falls back to
    // the last one, so the cost grows with the sample count. A full redraw with at least one point
    // must come first.
    void pointerMove(int x, const QList<ChartPoint *> &points, const QFont &font)
    {
        int index = screenPoints.size() - 1;
        for (int k = 0; k < screenPoints.size(); ++k) {
            if (screenPoints.at(k)->x() >= x) {
                index = k;
                break;
            }
        }
        // Each move starts over from a copy of the selection layer.
        final = selection.copy();
        QPainter painter(&final);
        painter.setFont(font);
        painter.setPen(QColor(0, 100, 250));
        const int cx = plot.left() + screenPoints.at(index)->x();
        painter.drawLine(cx, plot.top(), cx, plot.bottom());
        painter.drawText(QRect(cx + 2, plot.top() - 20, 300, 20), Qt::AlignLeft,
                         points.at(index)->data.toString());
        painter.end();
        QPainter(&screen).drawPixmap(0, 0, final);
    }
};

// A no-button move is delivered synchronously through sendEvent, so the chart handles it before
// the call returns.
void sendMove(QWidget *widget, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

struct Row
{
    int samples;
    double cold, redraw, refRedraw, move, refMove, add, refAdd;
};

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv);
    // bench_chart [--max N] [docs/benchmarks.md]
    QStringList args = app->arguments().mid(1);
    // The default runs all five sizes. A --max with a missing or non-numeric value becomes 0, so
    // no size runs. The erase removes the option and its value, or only the option when it is
    // last.
    int maxSamples = 10000000;
    const int maxAt = args.indexOf(QStringLiteral("--max"));
    if (maxAt >= 0) {
        maxSamples = args.value(maxAt + 1).toInt();
        args.erase(args.begin() + maxAt, args.begin() + qMin(maxAt + 2, args.size()));
    }
    // What is left first is the path of the benchmarks file; when it is empty, figures are only
    // printed.
    const QString docPath = args.value(0);

    const QString cpu = cpuModel();
    std::printf("device pixel ratio %.2f\n", qApp->devicePixelRatio());
    std::vector<Row> rows;
    for (int samples : {1000, 10000, 100000, 1000000, 10000000}) {
        if (samples > maxSamples)
            break;
        DMMChart chart;
        chart.setLeftMargin(70);
        chart.setBottomMargin(68);
        chart.setXTitle(QStringLiteral("Date Time"));
        chart.setYTitle(QStringLiteral("mm"));
        chart.setDecimals(2);
        chart.resize(1600, 900);
        chart.show();
        // Waiting for exposure ensures repaint() really paints, so the timings include drawing.
        while (!chart.windowHandle() || !chart.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        chart.addPoints(makePoints(samples, 0), 0);
        chart.repaint();
        // The reference reads the points back from the chart's first line, so both plot exactly
        // the same data.
        const QList<ChartPoint *> points = chart.chartLines().first()->points();
        const bool big = samples >= 10000000;
        // The reference is far slower, so it gets only one run from 10^6 samples on.
        const int runs = big ? 11 : 15;
        const int refRuns = samples >= 1000000 ? 1 : 3;
        Row row{samples, 0, 0, 0, 0, 0, 0, 0};

        // Switching the x title between two texts gives each repaint a change. The fullRedrawCount
        // check below confirms that every timed repaint was a full redraw.
        int flip = 0;
        // The first redraws after loading touch cold memory; they are shown
        // apart from the steady-state median.
        row.cold = medianMs(1, [&] {
            chart.setXTitle(++flip % 2 ? QStringLiteral("Date Time ") : QStringLiteral("Date Time"));
            chart.repaint();
        });
        // One more untimed redraw runs before the counter is read, so the steady-state median
        // starts warm.
        chart.setXTitle(++flip % 2 ? QStringLiteral("Date Time ") : QStringLiteral("Date Time"));
        chart.repaint();
        const int redrawsBefore = chart.fullRedrawCount();
        row.redraw = medianMs(runs, [&] {
            chart.setXTitle(++flip % 2 ? QStringLiteral("Date Time ") : QStringLiteral("Date Time"));
            chart.repaint();
        });
        // A repaint that reused a cached picture would make the timing meaningless, so the run
        // stops with status 2.
        if (chart.fullRedrawCount() != redrawsBefore + runs) {
            std::fprintf(stderr, "the chart did not redraw on every run\n");
            return 2;
        }
        Reference reference;
        row.refRedraw = medianMs(refRuns, [&] { reference.fullRedraw(points, chart.font()); });

        int step = 0;
        // 41 moves step 37 px and wrap within 1400 px, so the cursor lands on scattered positions.
        // For example, step 0 gives 100, step 1 gives 137 and step 38 gives 106. processEvents
        // lets the resulting repaint happen inside the timing.
        row.move = medianMs(41, [&] {
            const int x = 100 + (step++ * 37) % 1400;
            sendMove(&chart, QPoint(x, 400));
            QCoreApplication::processEvents();
        });
        int refStep = 0;
        row.refMove = medianMs(samples >= 1000000 ? 3 : 9, [&] {
            reference.pointerMove(20 + (refStep++ * 37) % 1400, points, chart.font());
        });

        int added = 0;
        // The new reading continues the signal at index samples + added, so it lands past the
        // current end.
        row.add = medianMs(runs, [&] {
            chart.addPoint(makePoints(1, samples + added++).first(), 0);
            QCoreApplication::processEvents();
        });
        // This copies the chart's list after the additions, so the reference redraws as many
        // samples as the chart now holds.
        QList<ChartPoint *> refPoints = chart.chartLines().first()->points();
        row.refAdd = medianMs(refRuns, [&] {
            // The append and removal leave the list as it was; only the full redraw that follows
            // costs anything.
            refPoints.append(nullptr); // a reading arrives ...
            refPoints.removeLast();
            reference.fullRedraw(refPoints, chart.font()); // ... and the whole chart is redrawn
        });
        std::printf("%9d samples: first redraw %7.2f ms, redraw %7.2f ms (reference %9.1f ms)  move %6.3f ms (reference %8.2f ms)  "
                    "add %7.2f ms (reference %9.1f ms)\n",
                    samples, row.cold, row.redraw, row.refRedraw, row.move, row.refMove, row.add, row.refAdd);
        std::fflush(stdout);
        rows.push_back(row);
    }

    // The goals read rows[2] (10^5) and rows[4] (10^7), so they need all five sizes.
    if (rows.size() < 5) {
        // A partial run only prints its figures.
        return 0;
    }
    const Row &r5 = rows[2];
    const Row &r7 = rows[4];
    double worstMove = 0;
    for (const Row &r : rows)
        worstMove = std::max(worstMove, r.move);
    struct Goal { QString text; bool pass; };
    // The goals are: a 10^7 redraw within one 60 Hz frame (16 ms), at least 150 times faster than
    // the reference there, and every median pointer move within 1 ms.
    const QList<Goal> goals = {
        {QStringLiteral("full redraw of 10^7 samples <= 16 ms (%1 ms)").arg(r7.redraw, 0, 'f', 2), r7.redraw <= 16},
        {QStringLiteral("full redraw of 10^7 samples >= 150x faster than the reference (%1x)")
             .arg(r7.refRedraw / r7.redraw, 0, 'f', 0), r7.refRedraw / r7.redraw >= 150},
        {QStringLiteral("pointer move <= 1 ms at every size (worst %1 ms)").arg(worstMove, 0, 'f', 3), worstMove <= 1},
    };
    bool allPass = true;
    for (const Goal &g : goals) {
        std::printf("%s  %s\n", g.pass ? "PASS" : "FAIL", qPrintable(g.text));
        allPass = allPass && g.pass;
    }
    // Shown, not goals: at 10^5 a redraw, and a new reading that leaves the
    // grid where it was, is mostly its fixed part (about half a
    // millisecond), so the ratios say more about that than about the line;
    // how the redraw grows with the samples is judged against QCustomPlot
    // and Qwt (bench_chartpeers).
    const QString growth = QStringLiteral("full redraw at 10^7 / at 10^5: %1x; new reading with repaint: %2x")
                               .arg(r7.redraw / r5.redraw, 0, 'f', 2)
                               .arg(r7.add / r5.add, 0, 'f', 2);
    std::printf("      %s\n", qPrintable(growth));

    // This section is written only when a path was given and every size ran.
    if (!docPath.isEmpty()) {
        QString section;
        QTextStream out(&section);
        out << "## Trend chart\n\n"
            << "`bench_chart` on a 1600 x 900 chart (offscreen platform, release build, CPU: " << cpu
            << "), median times in ms. "
               "Reference: the literal plotting (a heap `QPoint` per sample, every sample drawn, every layer "
               "copied), run once at 10^6 and 10^7. The first redraw after loading touches cold "
               "memory and is shown apart; the goals use the medians.\n\n"
            << "| samples | first redraw after loading | full redraw | reference | pointer move | reference | new reading + repaint | reference |\n"
            << "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const Row &r : rows)
            out << "| " << r.samples << " | " << QString::number(r.cold, 'f', 2) << " | " << QString::number(r.redraw, 'f', 2) << " | "
                << QString::number(r.refRedraw, 'f', 1) << " | " << QString::number(r.move, 'f', 3) << " | "
                << QString::number(r.refMove, 'f', 2) << " | " << QString::number(r.add, 'f', 2) << " | "
                << QString::number(r.refAdd, 'f', 1) << " |\n";
        out << "\nGoals:\n\n";
        for (const Goal &g : goals)
            out << "- " << (g.pass ? "PASS" : "FAIL") << ": " << g.text << "\n";
        out << "\nShown, not goals: " << growth << " (how the redraw grows with the samples is judged "
               "against QCustomPlot and Qwt, below).\n\n";

        // On failure to write, the program exits with status 2, the same as the redraw check.
        if (!benchsupport::putSection(docPath, section)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(docPath));
            return 2;
        }
    }
    // The exit status is 0 when all goals pass and 1 when one fails.
    return allPass ? 0 : 1;
}
