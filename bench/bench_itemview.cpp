// Long items in the main window (shown, offscreen platform): making an item
// of 10^6 and 10^7 readings active, measured as the longest gap between two
// ticks of a 1 ms timer while the table and the chart take the item;
// resident memory before and after four switches between it and a small
// item;
// and Close with the readings held (the window hidden, then destroyed).
//
//   bench_itemview [--max 10000000] [--only N]

#include "chartline.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "mydmm.h"
#include "tvitemmodel.h"
#include "widget.h"

#include "benchsupport.h"
#include "../tests/framebuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

using benchsupport::residentBytes;

// Readings as the decoder makes them, a value text of their own each, into
// the active item; the table takes them in batches as it does while
// recording (its row header grows along), the chart is built on the switch.
void fill(Widget *window, int n)
{
    ItemData *item = window->currentActiveItem();
    // Only the value changes; the decoder does not look at the checksum.
    QByteArray frame = framebuilder::ReadingFrame(" 0.00").live();
    QList<DmmData *> batch;
    for (int i = 0; i < n; ++i) {
        const QByteArray value = QByteArray::number((i % 1000) / 100.0, 'f', 2).rightJustified(5, ' ');
        frame.replace(4, 5, value);
        DmmData *reading = window->meter()->decodeLiveReading(frame);
        item->appendReading(reading);
        batch.append(reading);
        if (batch.size() == 65536 || i == n - 1) {
            window->tableModel()->appendReadings(batch);
            batch.clear();
            QCoreApplication::processEvents();
        }
    }
}

// Longest gap between two ticks of a 1 ms timer while `work` runs from the
// event loop and until `done` holds (and 300 ms more).
double longestGapMs(const std::function<void()> &work, const std::function<bool()> &done)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    QTimer::singleShot(20, work);
    QElapsedTimer settle;
    bool finished = false;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() < 25)
            continue;
        if (!finished && done()) {
            finished = true;
            settle.start();
        }
        if (finished && settle.elapsed() > 300)
            break;
    }
    return longest / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const auto app = benchsupport::start(argc, argv, benchsupport::Allocator::AsProgram);
    const QStringList args = app->arguments();
    const int maxHeld = args.contains("--max") ? args.value(args.indexOf("--max") + 1).toInt() : 10000000;
    QTemporaryDir settingsDir;
    std::printf("\n");

    bool pass = true;
    QList<int> sizes = { 1000000, 10000000 };
    if (args.contains("--only"))
        sizes = { args.value(args.indexOf("--only") + 1).toInt() };
    for (int held : sizes) {
        if (held > maxHeld)
            break;
        auto *window = new Widget;
        window->setSettingsPath(settingsDir.filePath(QStringLiteral("options.xml")));
        window->show();
        QCoreApplication::processEvents();
        auto *chart = window->findChild<DMMChart *>(QStringLiteral("chart"));
        TvItemModel *tree = window->itemTreeModel();
        const QModelIndex live = tree->index(1, 0);

        // An item of `held` readings and one of a thousand, active
        // afterwards; switching shows one and drops the other.
        QElapsedTimer t;
        t.start();
        fill(window, held);
        window->newItem(QStringLiteral("Second"), ItemData::LiveMeasure);
        fill(window, 1000);
        std::fprintf(stderr, "  filled %d readings in %.1f s\n", held, t.elapsed() / 1000.0);
        auto done = [&] {
            return !chart->isLoading() && window->tableModel()->rowCount() == window->currentActiveItem()->readingCount();
        };

        // The chart page in front, where the chart has most to do.
        window->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
        double worstGap = 0;
        double rssBefore = 0;
        for (int s = 0; s < 6; ++s) {
            const QModelIndex target = tree->index(s % 2, 0, live);
            const double gap = longestGapMs([&] { window->itemSetToActive(target); }, done);
            if (s == 1) {
                // The first round trip sizes the chart's store; memory is
                // compared from here on.
                malloc_trim(0);
                rssBefore = residentBytes();
            }
            worstGap = qMax(worstGap, gap);
            std::printf("%d readings: switch %d, longest event-loop gap %.1f ms\n", held, s + 1, gap);
        }
        malloc_trim(0);
        const double rssAfter = residentBytes();
        std::printf("%d readings: resident %.0f MB after the first round trip, %.0f MB after four more switches\n", held,
                    rssBefore / 1e6, rssAfter / 1e6);

        QElapsedTimer closing;
        closing.start();
        window->close();
        const double closeMs = closing.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
        closing.start();
        delete window;
        const double destroyMs = closing.nsecsElapsed() / 1e6;
        std::printf("%d readings: Close hides the window in %.0f ms; destroying it takes %.0f ms more\n\n", held,
                    closeMs, destroyMs);

        const bool gapOk = worstGap <= 100;
        const bool memOk = rssAfter <= rssBefore * 1.05;
        const bool closeOk = closeMs <= 1000;
        std::printf("%s  %d: longest event-loop gap while switching <= 100 ms, all six switches (%.1f ms)\n",
                    gapOk ? "PASS" : "FAIL", held, worstGap);
        std::printf("%s  %d: memory after four more switches within 5 %% of before (%+.1f %%)\n",
                    memOk ? "PASS" : "FAIL", held, 100 * (rssAfter / rssBefore - 1));
        std::printf("%s  %d: Close (settings written, window hidden) <= 1000 ms (%.0f ms)\n", closeOk ? "PASS" : "FAIL",
                    held, closeMs);
        std::printf("%s  %d: window destroyed, readings freed, within 1000 ms of Close (%.0f ms)\n\n",
                    closeMs + destroyMs <= 1000 ? "PASS" : "MISS", held, closeMs + destroyMs);
        std::fflush(stdout);
        pass = pass && gapOk && memOk && closeOk;
    }
    return pass ? 0 : 1;
}
