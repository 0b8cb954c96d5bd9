// Memory with a large store: three items of N readings each in the
// recordings file, the window started on it (the active item read back),
// then each of the others made active in turn and the first again. Prints
// the window's resident memory at each step and decides, in the same run,
// that what it holds after the round is bounded by what is shown: at most
// 1.5 times one item's worth (measured here), where keeping every item's
// readings held three.
//
//   bench_storememory [--readings 2000000]     readings per item
//   (--readings 10000000 for 3 x 10^7 in all)

#include "dmmdata.h"
#include "itemdata.h"
#include "recordingstore.h"
#include "tvitemmodel.h"
#include "widget.h"

#include "benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using benchsupport::anyLoading;
using benchsupport::argument;

using benchsupport::residentBytes;

// The peak resident memory of the process so far.
double peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

double mb(double bytes)
{
    return bytes / 1e6;
}

// Writes the three items into the store in `folder`; run in a process of
// its own so that the window's figures start clean.
int fill(const QString &folder, int count)
{
    RecordingStore store;
    if (store.open(folder) != RecordingStore::Writing)
        return 1;
    const qint64 t0 = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    // The store knows items by their address: all three live to the end.
    std::vector<std::unique_ptr<ItemData>> items;
    for (int n = 1; n <= 3; ++n) {
        items.push_back(std::make_unique<ItemData>(QStringLiteral("Item%1").arg(n), ItemData::LiveMeasure));
        ItemData &item = *items.back();
        store.addItem(&item, n);
        if (n == 1)
            store.setActive(&item);
        for (int i = 0; i < count; ++i) {
            DmmData r;
            r.setDateTime(QDateTime::fromMSecsSinceEpoch(t0 + qint64(i) * 10));
            const double v = (i % 1000) * 0.01;
            r.appendValue(v);
            r.appendValueText(QString::number(v, 'f', 2).rightJustified(5, QLatin1Char(' ')));
            r.setUnit(2, QStringLiteral("cm/s"));
            r.setFunction(QStringLiteral("Vrms"));
            r.setBand(QStringLiteral("10-1kHz"));
            r.setBatteryLevel(8);
            store.append(&item, &r);
            if (i % 50000 == 0)
                QCoreApplication::processEvents();
        }
        store.commit();
    }
    store.close();
    return 0;
}

template<typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

std::unique_ptr<Widget> showWindow(const QString &folder, const QString &options)
{
    qputenv(RecordingStore::DataDirVariable, QFile::encodeName(folder));
    auto w = std::make_unique<Widget>();
    w->setSettingsPath(options);
    w->show();
    while (!w->windowHandle() || !w->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--fill") == 0) {
        QCoreApplication app(argc, argv);
        return fill(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    }
    auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
    const int count = argument(app->arguments(), QStringLiteral("--readings"), 2000000);
    QTemporaryDir full, empty, options;

    QElapsedTimer clock;
    clock.start();
    QProcess filler;
    filler.setProcessChannelMode(QProcess::ForwardedChannels);
    filler.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--fill"), full.path(), QString::number(count) });
    if (!filler.waitForFinished(-1) || filler.exitCode() != 0) {
        std::printf("the store could not be filled\nFAIL\n");
        return 1;
    }
    std::printf("store: 3 items of %d readings (%d in all) written in %.1f s\n", count, 3 * count,
                clock.nsecsElapsed() / 1e9);

    // The window with nothing stored: what it holds before any reading.
    std::unique_ptr<Widget> w = showWindow(empty.path(), options.filePath(QStringLiteral("a.xml")));
    waitFor([] { return false; }, 300);
    const double base = residentBytes();
    w.reset();

    clock.restart();
    w = showWindow(full.path(), options.filePath(QStringLiteral("b.xml")));
    if (!waitFor([&] { return !anyLoading(w->itemTreeModel()); }, 3600 * 1000))
        return 1;
    const double first = residentBytes();
    const double oneItem = first - base;
    std::printf("window, nothing stored: %.0f MB\n", mb(base));
    std::printf("started, Item1 back in %.1f s: %.0f MB (one item's worth: %.0f MB, %.0f bytes per reading)\n",
                clock.nsecsElapsed() / 1e9, mb(first), mb(oneItem), oneItem / count);

    // Each of the others made active and shown, as a double click does,
    // then the first again.
    auto *tree = w->findChild<QTreeView *>(QStringLiteral("tvItems"));
    RecordingStore *store = w->recordingStore();
    const QModelIndex live = w->itemTreeModel()->index(1, 0);
    double after = first;
    for (int row : { 1, 2, 0 }) {
        ItemData *left = w->currentActiveItem();
        const QModelIndex index = w->itemTreeModel()->index(row, 0, live);
        clock.restart();
        tree->setCurrentIndex(index);
        w->itemSetToActive(index);
        if (!waitFor([&] { return !anyLoading(w->itemTreeModel()); }, 3600 * 1000))
            return 1;
        const double loadSeconds = clock.nsecsElapsed() / 1e9;
        const bool released = waitFor([&] { return store->isUnloaded(left); }, 30000);
        after = residentBytes();
        std::printf("%s shown, back in %.1f s (%.0f readings/s); %s %s: %.0f MB\n",
                    qPrintable(w->currentActiveItem()->name()), loadSeconds, count / loadSeconds,
                    qPrintable(left->name()), released ? "let go of" : "STILL HELD", mb(after));
    }
    const double held = after - base;
    const double peak = peakBytes() - base;
    const double bound = 1.5 * oneItem;
    const bool pass = held <= bound;
    std::printf("after the round: %.0f MB above the empty window = %.2f items' worth (bound 1.5; every item "
                "held: 3): %s\n", mb(held), held / oneItem, pass ? "ok" : "FAIL");
    std::printf("peak: %.0f MB above the empty window = %.2f items' worth\n", mb(peak), peak / oneItem);
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
