// The recordings store: bulk write rate (a download or a fast fill), size
// on disk per reading, the CPU that writing through costs at the meter's
// line rate (96 readings/s) with the store already holding the bulk,
// the window's start with that store against an empty one, and the rate
// at which the readings come back, with the longest stall of the event
// loop meanwhile. Prints ratios and bounds of one run and PASS or FAIL.
//
//   bench_store [--readings 10000000] [--seconds 10]

#include "dmmdata.h"
#include "itemdata.h"
#include "recordingstore.h"
#include "storefile.h"
#include "storewriter.h"
#include "tvitemmodel.h"
#include "widget.h"

#include "benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

using benchsupport::anyLoading;
using benchsupport::argument;

using benchsupport::cpuSeconds;
using benchsupport::residentBytes;

DmmData *reading(qint64 ms, int i)
{
    auto *r = new DmmData;
    r->setDateTime(QDateTime::fromMSecsSinceEpoch(ms));
    const double v = (i % 1000) * 0.01;
    r->appendValue(v);
    r->appendValueText(QString::number(v, 'f', 2).rightJustified(5, QLatin1Char(' ')));
    r->setUnit(2, QStringLiteral("cm/s"));
    r->setFunction(QStringLiteral("Vrms"));
    r->setBand(QStringLiteral("10-1kHz"));
    r->setBatteryLevel(8);
    return r;
}

// Shows a window on the store in `folder`; the time until it is exposed.
double showWindow(const QString &folder, const QString &options, std::unique_ptr<Widget> &w)
{
    qputenv(RecordingStore::DataDirVariable, QFile::encodeName(folder));
    QElapsedTimer clock;
    clock.start();
    w = std::make_unique<Widget>();
    w->setSettingsPath(options);
    w->show();
    while (!w->windowHandle() || !w->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
    const QStringList args = app->arguments();
    const int count = argument(args, QStringLiteral("--readings"), 10000000);
    const int seconds = argument(args, QStringLiteral("--seconds"), 10);
    QTemporaryDir full, empty, options;
    bool pass = true;
    auto verdict = [&](bool ok) {
        pass = pass && ok;
        return ok ? "ok" : "FAIL";
    };

    // The file alone, on one thread: what SQLite and the schema cost.
    {
        QTemporaryDir raw;
        StoreFile file;
        file.open(QDir(raw.path()).filePath(QStringLiteral("raw.sqlite")));
        std::unique_ptr<DmmData> r(reading(QDateTime::currentMSecsSinceEpoch(), 0));
        StoredReading stored = StoredReading::from(*r);
        QElapsedTimer clock;
        clock.start();
        file.begin();
        file.addItem(1, QStringLiteral("Raw"), ItemData::LiveMeasure, 1);
        for (int i = 0; i < count; ++i) {
            stored.msecs += 10;
            stored.text = QStringLiteral(" 1.23");
            file.append(1, i, stored);
        }
        file.commit();
        const double writeRate = count / (clock.nsecsElapsed() / 1e9);
        clock.restart();
        qint64 seq = -1, ms = 0;
        int loaded = 0;
        QList<DmmData *> out;
        while (file.load(1, StoreWriter::LoadSlice, seq, ms, out) && !out.isEmpty()) {
            loaded += out.size();
            qDeleteAll(out);
            out.clear();
        }
        std::printf("file alone: %.0f readings/s written, %.0f readings/s read back as readings (%d)\n", writeRate,
                    loaded / (clock.nsecsElapsed() / 1e9), loaded);
    }

    // Bulk: as fast as the store takes them, in runs as a download brings.
    double bulkRate = 0;
    {
        RecordingStore store;
        store.open(full.path());
        ItemData item(QStringLiteral("Bulk"), ItemData::LiveMeasure);
        store.addItem(&item, 1);
        store.setActive(&item);
        const qint64 t0 = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
        std::unique_ptr<DmmData> r(reading(t0, 0));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            r.reset(reading(t0 + qint64(i) * 10, i));
            store.append(&item, r.get());
            if (i % 50000 == 0)
                QCoreApplication::processEvents();
        }
        const double produced = clock.nsecsElapsed() / 1e9;
        store.close();
        bulkRate = count / (clock.nsecsElapsed() / 1e9);
        std::printf("bulk: readings made and queued in %.2f s, all committed after %.2f s\n", produced,
                    clock.nsecsElapsed() / 1e9);
    }
    const qint64 bytes = QFileInfo(QDir(full.path()).filePath(QStringLiteral("recordings.sqlite"))).size();
    const double perReading = double(bytes) / count;
    std::printf("bulk write: %d readings at %.0f readings/s (bound 500000): %s\n", count, bulkRate,
                verdict(bulkRate >= 500000));
    std::printf("size on disk: %.1f bytes per reading (bound 32): %s\n", perReading, verdict(perReading <= 32));

    // Start: the window shown on an empty store and on the full one, then
    // the full one's readings coming back.
    std::unique_ptr<Widget> w;
    const double emptyMs = showWindow(empty.path(), options.filePath(QStringLiteral("a.xml")), w);
    w.reset();
    QElapsedTimer clock;
    clock.start();
    double fullMs = showWindow(full.path(), options.filePath(QStringLiteral("b.xml")), w);
    qint64 longestStall = 0;
    {
        QElapsedTimer tick;
        tick.start();
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longestStall = qMax(longestStall, tick.restart());
        });
        beat.start(5);
        while (anyLoading(w->itemTreeModel()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The last turn, which showed the item whole, counts too.
        longestStall = qMax(longestStall, tick.elapsed());
    }
    const double restoreRate = count / (clock.nsecsElapsed() / 1e9);
    const double startRatio = fullMs / emptyMs;
    std::printf("window shown: %.1f ms empty, %.1f ms with %d readings stored, ratio %.2f (bound 1.5): %s\n",
                emptyMs, fullMs, count, startRatio, verdict(startRatio <= 1.5));
    std::printf("restore: %.0f readings/s (bound 1000000): %s; longest event-loop stall %lld ms (bound 100): %s\n",
                restoreRate, verdict(restoreRate >= 1e6), longestStall, verdict(longestStall <= 100));
    std::printf("resident memory with the readings back: %.0f MB (%.0f bytes per reading)\n",
                residentBytes() / 1e6, residentBytes() / count);
    w.reset();

    // Write-through at the line rate with the bulk stored, against the same
    // recording with no store, CPU per wall second.
    auto record = [&](bool withStore) {
        RecordingStore store;
        ItemData item(QStringLiteral("Line"), ItemData::LiveMeasure);
        if (withStore) {
            store.open(full.path());
            for (const StoreFile::Item &stored : store.storedItems())
                if (stored.kind == ItemData::LiveMeasure) {
                    store.adopt(&item, stored);
                    break;
                }
        }
        int i = 0;
        QTimer line;
        line.setTimerType(Qt::PreciseTimer);
        QObject::connect(&line, &QTimer::timeout, [&] {
            DmmData *r = reading(QDateTime::currentMSecsSinceEpoch(), i++);
            item.appendReading(r);
            store.append(&item, r);
        });
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        line.start(1000 / 96);
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        line.stop();
        store.close();
        return (cpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
    };
    // Twice each, alternating, the lower of each: the machine's other work
    // only ever adds.
    double without = record(false);
    double with = record(true);
    without = qMin(without, record(false));
    with = qMin(with, record(true));
    const double extra = (with - without) * 100;
    std::printf("line rate: %.3f%% of a core without the store, %.3f%% with; %.3f points more (bound 1): %s\n",
                without * 100, with * 100, extra, verdict(extra <= 1.0));
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
