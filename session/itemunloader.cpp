#include "itemunloader.h"

#include "itemdata.h"
#include "itemtree.h"
#include "recordingstore.h"

#include <QTimer>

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
    // just left until the change has gone through. They go at a tick.
    sweep(false);
}

void ItemUnloader::sweep(bool release)
{
    if (store->state() != RecordingStore::Writing) {
        timer->stop();
        return;
    }
    const qint64 now = clock.elapsed();
    QHash<const ItemData *, qint64> since;
    bool waiting = false;
    for (ItemData *item : items->items()) {
        if (item == items->activeItem() || item == current || item->readingCount() == 0
            || store->isUnloaded(item))
            continue;
        const qint64 left = outOfUseSince.value(item, now);
        // Not safely in the file yet, or still loading: tried again later.
        if (!release || now - left < delay || !store->unload(item)) {
            since.insert(item, left);
            waiting = true;
        }
    }
    outOfUseSince.swap(since);
    if (!waiting)
        timer->stop();
    else if (!timer->isActive())
        timer->start();
}
