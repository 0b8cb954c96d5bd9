/*
 * Files each downloaded reading in "Store Data" and restarts one timer. When StoreBatchGapMs
 * passes with no reading, timerEvent() marks the next reading as the first of a new batch. That
 * reading is preceded by batchStarting, the deletion of the old readings and batchStarted.
 */
#include "storeddownload.h"

#include "dmmdata.h"
#include "itemdata.h"
#include "itemtree.h"

#include <QTimerEvent>

StoredDownload::StoredDownload(ItemTree *items, QObject *parent)
    : QObject(parent)
    , items(items)
{
}

void StoredDownload::takeReading(DmmData *reading)
{
    ItemData *store = items->storeItem();
    // With no store item, the reading is deleted, as its ownership was taken.
    if (!store) {
        delete reading;
        return;
    }

    if (newStoreBatch) {
        newStoreBatch = false;
        emit batchStarting(store);
        store->deleteReadings();
        emit batchStarted(store);
    }

    store->appendReading(reading);
    emit filed(store, reading);

    // The gap counts from the last reading: readings at 0, 200 and 400 ms form one batch, and the
    // timer fires at 700 ms.
    if (storeTimerId != 0)
        killTimer(storeTimerId);
    storeTimerId = startTimer(StoreBatchGapMs, Qt::CoarseTimer);

    emit progress(0, store->readingCount());
}

void StoredDownload::clearStore()
{
    if (ItemData *store = items->storeItem()) {
        emit batchStarting(store);
        store->deleteReadings();
    }
}

void StoredDownload::timerEvent(QTimerEvent *event)
{
    // Other timers go to the base class.
    if (event->timerId() != storeTimerId || storeTimerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    newStoreBatch = true;
    killTimer(storeTimerId);
    storeTimerId = 0;
}
