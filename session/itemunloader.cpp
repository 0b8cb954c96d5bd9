#include "itemunloader.h"

#include "itemdata.h"
#include "itemtree.h"
#include "recordingstore.h"

#include <QTimer>
#include <QVector>

#include <algorithm>

ItemUnloader::ItemUnloader(RecordingStore *store, ItemTree *items, QObject *parent)
    : QObject(parent)
    , store(store)
    , items(items)
    , timer(new QTimer(this))
{
    clock.start();
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] { sweep(true); });
}

void ItemUnloader::setReleaseDelay(int ms)
{
    delay = qMax(0, ms);
    // The store commits at most half a second apart: looking more often
    // than once a second gains little.
    timer->setInterval(qBound(10, delay, 1000));
}

void ItemUnloader::setCurrentItem(ItemData *item)
{
    if (current == item)
        return;
    current = item;
    useChanged();
}

void ItemUnloader::useChanged()
{
    // Only noted here: the views may still hold the readings of the item
    // just left until the change has gone through. They go at the next
    // turn of the event loop at the earliest.
    sweep(false);
    if (!outOfUseSince.isEmpty())
        QTimer::singleShot(0, this, [this] { sweep(true); });
}

void ItemUnloader::sweep(bool release)
{
    if (store->state() != RecordingStore::Writing) {
        timer->stop();
        return;
    }
    const qint64 now = clock.elapsed();
    struct Left {
        ItemData *item;
        qint64 since;
    };
    QVector<Left> left;
    qint64 kept = 0;
    for (ItemData *item : items->items()) {
        if (item == items->activeItem() || item == current || item->readingCount() == 0
            || store->isUnloaded(item))
            continue;
        left.append({ item, outOfUseSince.value(item, now) });
        kept += item->readingCount();
    }
    std::stable_sort(left.begin(), left.end(), [](const Left &a, const Left &b) { return a.since < b.since; });
    QHash<const ItemData *, qint64> since;
    for (const Left &l : qAsConst(left)) {
        const int count = l.item->readingCount();
        // Not safely in the file yet, or still loading: tried again later.
        if (release && (now - l.since >= delay || kept > keep) && store->unload(l.item))
            kept -= count;
        else
            since.insert(l.item, l.since);
    }
    outOfUseSince.swap(since);
    if (outOfUseSince.isEmpty())
        timer->stop();
    else if (!timer->isActive())
        timer->start();
}
