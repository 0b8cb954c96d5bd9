// Recording cost through the main window's real slot: readings are emitted
// on the meter connection's display signal at 96 per second while the item
// already holds 10^4, 10^5, 10^6 and 10^7 readings. Prints the CPU time per second
// of recording with the table page and with the chart page in front, how
// long a new reading takes to show in the table (from the signal to the
// first repaint of the table that lists it), and the resident memory per
// recorded reading (reading, item entry, table row, chart sample). The CPU
// goal, at most 1 % of one core, is checked at every size with either page
// in front. Beside it, what the machine charges for the event loop's
// wake-ups alone: woken as for each reading, with nothing to do.
//
//   bench_recording [--max 10000000] [--seconds 10]

#include "chartline.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "mydmm.h"
#include "widget.h"

#include "benchsupport.h"
#include "../tests/framebuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace {

using benchsupport::residentBytes;
using benchsupport::cpuSeconds;

// Time from a reading's arrival to the first repaint of the table after the
// table lists it.
class TableLatency : public QObject
{
public:
    TableLatency(QTableView *view, DataModel *model) : view(view), model(model)
    {
        view->viewport()->installEventFilter(this);
        clock.start();
    }
    // The reading for table row `row` has arrived.
    void arrived(int row) { pending.push_back({ row, clock.nsecsElapsed() }); }
    void reset() { pending.clear(); latencies.clear(); }
    std::vector<double> latencies; // ms

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 now = clock.nsecsElapsed();
            const int rows = model->rowCount();
            while (!pending.empty() && pending.front().row < rows) {
                latencies.push_back((now - pending.front().at) / 1e6);
                pending.erase(pending.begin());
            }
        }
        return false;
    }

private:
    struct Arrival { int row; qint64 at; };
    QTableView *view;
    DataModel *model;
    QElapsedTimer clock;
    std::vector<Arrival> pending;
};

// Values sweep 0.00 .. 9.99 like a slowly changing vibration.
QByteArray liveFrame(int i)
{
    return framebuilder::ReadingFrame(QByteArray(" ") + QByteArray::number((i % 1000) / 100.0, 'f', 2)).live();
}

struct Bench
{
    Widget window;
    QList<QByteArray> frames;
    int sent = 0;
    TableLatency *latency = nullptr;

    Bench()
    {
        for (int i = 0; i < 1000; ++i)
            frames << liveFrame(i);
    }

    ItemData *item() const { return window.currentActiveItem(); }

    void emitReading()
    {
        MyDmm *dmm = window.meter();
        emit dmm->display(dmm->decodeLiveReading(frames.at(sent++ % frames.size())));
        if (latency)
            latency->arrived(item()->readingCount() - 1);
    }

    // Records through the slot until the item holds n readings, letting the
    // event loop run as it would between readings.
    void fillTo(int n)
    {
        QElapsedTimer t;
        t.start();
        while (item()->readingCount() < n) {
            emitReading();
            if (sent % 4096 == 0)
                QCoreApplication::processEvents();
        }
        // Let the views take the last batch.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::fprintf(stderr, "  filled to %d in %.1f s\n", n, t.elapsed() / 1000.0);
    }

    // CPU seconds per second of wall time while readings arrive at `rate`;
    // without `deliver`, the event loop wakes as often and does nothing.
    double measure(int rate, int seconds, bool deliver = true)
    {
        QTimer pacer;
        pacer.setTimerType(Qt::PreciseTimer);
        // One wake-up per reading, as the serial port gives.
        pacer.setInterval(rate > 0 ? 1000 / rate : 1000);
        QElapsedTimer wall;
        long long due = 0;
        QObject::connect(&pacer, &QTimer::timeout, [&] {
            const long long target = wall.elapsed() * rate / 1000;
            while (due < target) {
                if (deliver)
                    emitReading();
                ++due;
            }
        });
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpu0 = cpuSeconds();
        wall.start();
        pacer.start();
        loop.exec();
        pacer.stop();
        return (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
    const QStringList args = app->arguments();
    const int maxHeld = args.contains("--max") ? args.value(args.indexOf("--max") + 1).toInt() : 10000000;
    const int seconds = args.contains("--seconds") ? args.value(args.indexOf("--seconds") + 1).toInt() : 10;
    const int rate = 96;

    Bench bench;
    bench.window.show();
    QCoreApplication::processEvents();
    MyDmm *dmm = bench.window.meter();
    dmm->setInfinite(true);
    dmm->setSkipRepeat(false);
    QMetaObject::invokeMethod(&bench.window, "on_actionStart_triggered");
    if (!bench.window.isRecording()) {
        std::fprintf(stderr, "recording did not start\n");
        return 1;
    }
    auto *tabs = bench.window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *chart = bench.window.findChild<DMMChart *>(QStringLiteral("chart"));
    auto *tableView = bench.window.findChild<QTableView *>(QStringLiteral("tv"));
    std::printf("window %d x %d, the table shows %d rows\n", bench.window.width(), bench.window.height(),
                tableView->viewport()->height() / qMax(1, tableView->verticalHeader()->defaultSectionSize()));

    const double idle = bench.measure(0, seconds);
    // What this machine charges for the wake-ups alone.
    const double wakeups = bench.measure(rate, seconds, false);
    QMetaObject::invokeMethod(&bench.window, "on_actionStop_triggered");
    const double arriving = bench.measure(rate, seconds);
    QMetaObject::invokeMethod(&bench.window, "on_actionStart_triggered");
    std::printf("idle window, no readings: %.2f %% of one core\n", 100 * idle);
    std::printf("event loop woken as for each reading, nothing done: %.2f %% of one core\n", 100 * wakeups);
    std::printf("readings arriving and decoded, not recorded: %.2f %% of one core\n\n", 100 * arriving);
    std::printf("held readings | CPU, table in front | CPU, chart in front | table shows a reading: median | max\n");
    std::printf("---|---|---|---|---\n");
    TableLatency latency(bench.window.findChild<QTableView *>(QStringLiteral("tv")), bench.window.tableModel());
    double rss0 = 0;
    int held0 = 0;
    QList<QPair<int, double>> memory;
    double cpuAtMost = 0;
    double worstLatency = 0;
    for (int held : { 10000, 100000, 1000000, 10000000 }) {
        if (held > maxHeld)
            break;
        tabs->setCurrentIndex(0);
        bench.fillTo(held);
        malloc_trim(0);
        const double rss = residentBytes();
        if (held0 > 0)
            memory << qMakePair(held, (rss - rss0) / (bench.item()->readingCount() - held0));
        rss0 = rss;
        held0 = bench.item()->readingCount();

        latency.reset();
        bench.latency = &latency;
        const double table = bench.measure(rate, seconds);
        bench.latency = nullptr;
        std::vector<double> shown = latency.latencies;
        std::sort(shown.begin(), shown.end());
        const double median = shown.empty() ? -1 : shown[shown.size() / 2];
        const double most = shown.empty() ? -1 : shown.back();
        tabs->setCurrentIndex(1);
        const double withChart = bench.measure(rate, seconds);
        std::printf("%d | %.2f %% | %.2f %% | %.0f ms | %.0f ms\n", held, 100 * table, 100 * withChart, median, most);
        std::fflush(stdout);
        cpuAtMost = std::max(cpuAtMost, std::max(table, withChart));
        worstLatency = std::max(worstLatency, shown.empty() ? 1e9 : most);
        if (bench.window.tableModel()->rowCount() + 200 < bench.item()->readingCount())
            std::fprintf(stderr, "table lags: %d rows, %d readings\n", bench.window.tableModel()->rowCount(),
                         bench.item()->readingCount());
        std::fprintf(stderr, "  chart samples %d, redraws %d, latencies %zu\n", chart->chartLines().at(0)->count(),
                     chart->fullRedrawCount(), shown.size());
    }
    std::printf("\nresident memory per recorded reading (reading, item entry, table row, chart sample):\n");
    int from = 10000;
    double lastBytes = 0;
    for (const auto &m : memory) {
        std::printf("  %d to %d held: %.0f bytes\n", from, m.first, m.second);
        from = m.first;
        lastBytes = m.second;
    }
    std::printf("sizeof(DmmData) %zu\n", sizeof(DmmData));
    const bool cpuOk = cpuAtMost <= 0.01;
    const bool latencyOk = worstLatency <= 250;
    const bool memoryOk = lastBytes <= 300;
    std::printf("%s  at most 1 %% of one core at every size, table or chart in front (worst %.2f %%)\n",
                cpuOk ? "PASS" : "FAIL", 100 * cpuAtMost);
    std::printf("%s  a new reading shows in the table within 250 ms at every size (worst %.0f ms)\n",
                latencyOk ? "PASS" : "FAIL", worstLatency);
    std::printf("%s  at most 300 bytes per recorded reading (%.0f)\n", memoryOk ? "PASS" : "FAIL", lastBytes);
    return cpuOk && latencyOk && memoryOk ? 0 : 1;
}
