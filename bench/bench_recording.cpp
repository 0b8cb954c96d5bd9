// Recording cost through the main window's real slot: readings are emitted
// on the meter connection's display signal at 96 per second while the item
// already holds 10^4, 10^6 and 10^7 readings. Prints the CPU time per second
// of recording with the table page and with the chart page in front, and the
// resident memory per recorded reading (reading, table row, chart point).
//
//   bench_recording [--max 10000000] [--seconds 10]

#include "chartline.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "mydmm.h"
#include "widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE));
}

QByteArray liveFrame(int i)
{
    // Values sweep 0.00 .. 9.99 like a slowly changing vibration.
    const QByteArray value = QByteArray(" ") + QByteArray::number((i % 1000) / 100.0, 'f', 2);
    QByteArray frame = QByteArray::fromHex("ABCD1400");
    frame += value.leftJustified(5, ' ', true);
    frame += QByteArray(4, '\0');
    frame += QByteArray::fromHex("0100020208");
    frame += QByteArray(3, '\0');
    return frame;
}

struct Bench
{
    Widget window;
    QList<QByteArray> frames;
    int sent = 0;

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

    // CPU seconds per second of wall time while readings arrive at `rate`.
    double measure(int rate, int seconds)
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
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

    const double idle = bench.measure(0, seconds);
    QMetaObject::invokeMethod(&bench.window, "on_actionStop_triggered");
    const double arriving = bench.measure(rate, seconds);
    QMetaObject::invokeMethod(&bench.window, "on_actionStart_triggered");
    std::printf("idle window, no readings: %.2f %% of one core\n", 100 * idle);
    std::printf("readings arriving and decoded, not recorded: %.2f %% of one core\n\n", 100 * arriving);
    std::printf("held readings | CPU, table in front | CPU, chart in front\n");
    std::printf("---|---|---\n");
    double rss0 = 0;
    int held0 = 0;
    QList<QPair<int, double>> memory;
    for (int held : { 10000, 1000000, 10000000 }) {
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

        const double table = bench.measure(rate, seconds);
        tabs->setCurrentIndex(1);
        const double withChart = bench.measure(rate, seconds);
        std::printf("%d | %.2f %% | %.2f %%\n", held, 100 * table, 100 * withChart);
        std::fflush(stdout);
        if (bench.window.tableModel()->rowCount() != bench.item()->readingCount()
            && bench.window.tableModel()->rowCount() + 200 < bench.item()->readingCount())
            std::fprintf(stderr, "table lags: %d rows, %d readings\n", bench.window.tableModel()->rowCount(),
                         bench.item()->readingCount());
        std::fprintf(stderr, "  chart points %d, redraws %d\n", chart->chartLines().at(0)->count(),
                     chart->fullRedrawCount());
    }
    std::printf("\nresident memory per recorded reading (reading, table row, chart point):\n");
    int from = 10000;
    for (const auto &m : memory) {
        std::printf("  %d to %d held: %.0f bytes\n", from, m.first, m.second);
        from = m.first;
    }
    std::printf("sizeof(DmmData) %zu\n", sizeof(DmmData));
    return 0;
}
