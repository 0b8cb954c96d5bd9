// Recording cost through the main window: the meter's live frames come
// over a pseudo-terminal at 96 a second (the line's pace at 19200 baud),
// written by a child process, and are read, decoded and recorded by the
// window's own meter connection while the item already holds 10^4, 10^5,
// 10^6 and 10^7 readings. Prints the CPU time per second of recording with
// the table page and with the chart page in front, how long a new reading
// takes to show in the table (from its frame's write to the first repaint
// of the table that lists it), and the resident memory per recorded
// reading (reading, item entry, table row, chart sample). The CPU goal, at
// most 1 % of one core, is checked at every size with either page in
// front, on the median of three measurements of each. Beside it, in the same run: what the machine charges for the
// event loop's wake-ups alone (woken 96 times a second, nothing done), and
// the same readings handed to the window one per wake-up, as a port read
// frame by frame would.
//
//   bench_recording [--min 10000] [--max 10000000] [--seconds 10]

#include "chartline.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "mydmm.h"
#include "recordingstore.h"
#include "widget.h"

#include "benchsupport.h"
#include "../tests/fakeserialport.h"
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

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using benchsupport::residentBytes;
using benchsupport::cpuSeconds;

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Time from a reading's arrival to the first repaint of the table after the
// table lists it.
class TableLatency : public QObject
{
public:
    TableLatency(QTableView *view, DataModel *model) : view(view), model(model)
    {
        view->viewport()->installEventFilter(this);
    }
    // The reading for table row `row` arrived at `at` (monotonicNs()).
    void arrived(int row, qint64 at) { pending.push_back({ row, at }); }
    void reset() { pending.clear(); latencies.clear(); }
    std::vector<double> latencies; // ms

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const qint64 now = monotonicNs();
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
    std::vector<Arrival> pending;
};

// Values sweep 0.00 .. 9.99 like a slowly changing vibration.
QByteArray liveFrame(int i)
{
    return framebuilder::ReadingFrame(QByteArray(" ") + QByteArray::number((i % 1000) / 100.0, 'f', 2)).live();
}

// The meter: frame k of a run written to the terminal's master side at
// start + k / rate, until the writer is stopped. Runs as this program with
// --write-frames, started with posix_spawn: a child forked from a window
// holding 10^7 readings would share its pages copy-on-write, and the
// window would pay a page fault for each page it writes while the child
// lives. The writer's CPU time is not the window's.
int writeFrames(int fd, int rate, qint64 startNs)
{
    const qint64 periodNs = 1000000000LL / rate;
    for (long long k = 0;; ++k) {
        const QByteArray frame = liveFrame(int(k % 1000));
        const qint64 due = startNs + k * periodNs;
        timespec ts { time_t(due / 1000000000), long(due % 1000000000) };
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) { }
        if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
            return 1;
    }
}

class MeterLine
{
public:
    MeterLine() = default;
    ~MeterLine() { stop(); }
    QString path() const { return pty.path; }
    void start(int rate, qint64 at)
    {
        stop();
        startNs = at;
        periodNs = 1000000000LL / rate;
        const std::string fd = std::to_string(pty.master);
        const std::string perSecond = std::to_string(rate);
        const std::string from = std::to_string(at);
        char *args[] = { const_cast<char *>("bench_recording"), const_cast<char *>("--write-frames"),
                         const_cast<char *>(fd.c_str()), const_cast<char *>(perSecond.c_str()),
                         const_cast<char *>(from.c_str()), nullptr };
        if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ) != 0)
            child = -1;
    }
    void stop()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            child = -1;
        }
    }
    // When frame k of this run was written.
    qint64 writtenAt(long long k) const { return startNs + k * periodNs; }

private:
    testsupport::FakeSerialPort pty;
    pid_t child = -1;
    qint64 startNs = 0;
    qint64 periodNs = 0;
};

// Measurements of one phase. This VM's CPU accounting moves by tenths of a
// percent between identical runs (the host takes the core now and then):
// a phase is measured RunsPerPhase times and judged by the median.
struct Runs
{
    std::vector<double> cpu;
    double median() const
    {
        std::vector<double> sorted = cpu;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    std::string text() const
    {
        std::string all;
        for (double c : cpu) {
            char one[32];
            std::snprintf(one, sizeof one, "%s%.2f", all.empty() ? "" : ", ", 100 * c);
            all += one;
        }
        return all;
    }
};

const int RunsPerPhase = 3;

struct Bench
{
    Widget window;
    QList<QByteArray> frames;
    MeterLine *line = nullptr;
    int sent = 0;
    long long lineFrames = 0; // frames of the line's current run recorded
    TableLatency *latency = nullptr;

    Bench()
    {
        for (int i = 0; i < 1000; ++i)
            frames << liveFrame(i);
        // Runs after the window's own receiver: the reading is recorded.
        QObject::connect(window.meter(), &MyDmm::display, [this] {
            if (line && latency)
                latency->arrived(item()->readingCount() - 1, line->writtenAt(lineFrames));
            ++lineFrames;
        });
    }

    ItemData *item() const { return window.currentActiveItem(); }

    void emitReading()
    {
        MyDmm *dmm = window.meter();
        const qint64 at = monotonicNs();
        emit dmm->display(dmm->decodeLiveReading(frames.at(sent++ % frames.size())));
        if (latency && !line)
            latency->arrived(item()->readingCount() - 1, at);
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
        const double filled = t.elapsed() / 1000.0;
        // The store writes the readings filled in faster than any meter
        // sends them: the measurements start once it has caught up.
        RecordingStore *store = window.recordingStore();
        store->commit();
        while (!store->isWrittenThrough()) {
            QEventLoop wait;
            QTimer::singleShot(50, &wait, &QEventLoop::quit);
            wait.exec();
        }
        settle();
        std::fprintf(stderr, "  filled to %d in %.1f s, in the file after %.1f s\n", n, filled, t.elapsed() / 1000.0);
    }

    // Lets the connection read what is left on the line and the views take
    // the last batch.
    void settle()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    enum Feed {
        Nothing, // the event loop idles
        Wakeups, // woken at `rate`, nothing done
        Handed,  // a reading handed to the window on each wake-up
        Line     // frames written to the terminal at `rate`
    };

    // The line's frames measured RunsPerPhase times.
    Runs measureRuns(int rate, int seconds, MeterLine *meter)
    {
        Runs runs;
        for (int i = 0; i < RunsPerPhase; ++i)
            runs.cpu.push_back(measure(Line, rate, seconds, meter));
        return runs;
    }

    // CPU seconds per second of wall time while readings arrive at `rate`.
    double measure(Feed feed, int rate, int seconds, MeterLine *meter = nullptr)
    {
        QTimer pacer;
        pacer.setTimerType(Qt::PreciseTimer);
        pacer.setInterval(1000 / rate);
        QElapsedTimer wall;
        long long due = 0;
        QObject::connect(&pacer, &QTimer::timeout, [&] {
            const long long target = wall.elapsed() * rate / 1000;
            while (due < target) {
                if (feed == Handed)
                    emitReading();
                ++due;
            }
        });
        if (feed == Line) {
            line = meter;
            lineFrames = 0;
            // The writer is a program of its own: started well ahead of its
            // first frame, it writes each on time, and the measurement
            // starts with the first.
            const qint64 first = monotonicNs() + 1000000000;
            line->start(rate, first);
            QEventLoop wait;
            QTimer::singleShot(int((first - monotonicNs()) / 1000000), Qt::PreciseTimer, &wait, &QEventLoop::quit);
            wait.exec();
        }
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        const double cpu0 = cpuSeconds();
        wall.start();
        if (feed == Wakeups || feed == Handed)
            pacer.start();
        loop.exec();
        pacer.stop();
        const double cpu = (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
        if (feed == Line) {
            line->stop();
            settle();
            line = nullptr;
        }
        return cpu;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--write-frames") == 0)
        return writeFrames(std::atoi(argv[2]), std::atoi(argv[3]), std::atoll(argv[4]));
    const auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
    const QStringList args = app->arguments();
    const int minHeld = args.contains("--min") ? args.value(args.indexOf("--min") + 1).toInt() : 0;
    const int maxHeld = args.contains("--max") ? args.value(args.indexOf("--max") + 1).toInt() : 10000000;
    const int seconds = args.contains("--seconds") ? args.value(args.indexOf("--seconds") + 1).toInt() : 10;
    const int rate = 96;

    Bench bench;
    bench.window.show();
    QCoreApplication::processEvents();
    MyDmm *dmm = bench.window.meter();
    dmm->setInfinite(true);
    dmm->setSkipRepeat(false);
    MeterLine meter;
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(meter.path()));
    if (meter.path().isEmpty() || !dmm->open()) {
        std::fprintf(stderr, "no terminal to stand in for the meter's port\n");
        return 1;
    }
    // Every frame is a reading.
    dmm->setSampleRate(0);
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

    const double idle = bench.measure(Bench::Nothing, rate, seconds);
    // What this machine charges for the wake-ups alone.
    const double wakeups = bench.measure(Bench::Wakeups, rate, seconds);
    QMetaObject::invokeMethod(&bench.window, "on_actionStop_triggered");
    const double arriving = bench.measure(Bench::Line, rate, seconds, &meter);
    QMetaObject::invokeMethod(&bench.window, "on_actionStart_triggered");
    std::printf("idle window, port open, no readings: %.2f %% of one core\n", 100 * idle);
    std::printf("event loop woken as for each reading, nothing done: %.2f %% of one core\n", 100 * wakeups);
    std::printf("frames arriving and decoded, not recorded: %.2f %% of one core\n\n", 100 * arriving);
    std::printf("held readings | CPU, table in front: median (runs) | CPU, chart in front: median (runs) | table shows a reading: median | max\n");
    std::printf("---|---|---|---|---\n");
    TableLatency latency(bench.window.findChild<QTableView *>(QStringLiteral("tv")), bench.window.tableModel());
    // The same readings handed over one per wake-up, as a port read frame
    // by frame would, at the smallest size.
    double handedTable = -1;
    double handedChart = -1;
    int handedHeld = 0;
    double rss0 = 0;
    int held0 = 0;
    QList<QPair<int, double>> memory;
    double cpuAtMost = 0;
    double worstLatency = 0;
    for (int held : { 10000, 100000, 1000000, 10000000 }) {
        if (held > maxHeld)
            break;
        if (held < minHeld)
            continue;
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
        const Runs table = bench.measureRuns(rate, seconds, &meter);
        bench.latency = nullptr;
        std::vector<double> shown = latency.latencies;
        std::sort(shown.begin(), shown.end());
        const double median = shown.empty() ? -1 : shown[shown.size() / 2];
        const double most = shown.empty() ? -1 : shown.back();
        tabs->setCurrentIndex(1);
        const Runs withChart = bench.measureRuns(rate, seconds, &meter);
        if (handedTable < 0) {
            handedHeld = held;
            handedChart = bench.measure(Bench::Handed, rate, seconds);
            tabs->setCurrentIndex(0);
            handedTable = bench.measure(Bench::Handed, rate, seconds);
            tabs->setCurrentIndex(1);
        }
        std::printf("%d | %.2f %% (%s) | %.2f %% (%s) | %.0f ms | %.0f ms\n", held, 100 * table.median(),
                    table.text().c_str(), 100 * withChart.median(), withChart.text().c_str(), median, most);
        std::fflush(stdout);
        cpuAtMost = std::max(cpuAtMost, std::max(table.median(), withChart.median()));
        worstLatency = std::max(worstLatency, shown.empty() ? 1e9 : most);
        if (bench.window.tableModel()->rowCount() + 200 < bench.item()->readingCount())
            std::fprintf(stderr, "table lags: %d rows, %d readings\n", bench.window.tableModel()->rowCount(),
                         bench.item()->readingCount());
        std::fprintf(stderr, "  chart samples %d, redraws %d, latencies %zu\n", chart->chartLines().at(0)->count(),
                     chart->fullRedrawCount(), shown.size());
    }
    std::printf("\nthe same readings handed to the window one per wake-up, %d held: table %.2f %%, chart %.2f %%\n",
                handedHeld, 100 * handedTable, 100 * handedChart);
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
    std::printf("%s  at most 1 %% of one core at every size, table or chart in front (worst median of %d: %.2f %%)\n",
                cpuOk ? "PASS" : "FAIL", RunsPerPhase, 100 * cpuAtMost);
    std::printf("%s  a new reading shows in the table within 250 ms at every size (worst %.0f ms)\n",
                latencyOk ? "PASS" : "FAIL", worstLatency);
    std::printf("%s  at most 300 bytes per recorded reading (%.0f)\n", memoryOk ? "PASS" : "FAIL", lastBytes);
    return cpuOk && latencyOk && memoryOk ? 0 : 1;
}
