#ifndef STOREDDOWNLOAD_H
#define STOREDDOWNLOAD_H

#include <QObject>

class DmmData;
class ItemData;
class ItemTree;

/*
 * Files the readings the meter sends from its memory into the "Store Data"
 * item. The meter announces no count and no end: readings that follow each
 * other within StoreBatchGapMs form one batch, and the first reading of a
 * new batch replaces what the item held.
 */
class StoredDownload : public QObject
{
    Q_OBJECT

public:
    enum { StoreBatchGapMs = 300 };

    explicit StoredDownload(ItemTree *items, QObject *parent = nullptr);

    // Takes ownership of `reading`.
    void takeReading(DmmData *reading);
    // Deletes the readings of "Store Data", as a download does before it
    // asks the meter: it stays empty when the meter sends none.
    void clearStore();
    bool isNewBatch() const { return newStoreBatch; }

signals:
    // The store is about to lose its readings (to a new batch, or a
    // download begins): views that borrow them let go now.
    void batchStarting(ItemData *store);
    // The store is empty and takes the new batch.
    void batchStarted(ItemData *store);
    void filed(ItemData *store, DmmData *reading);
    // Readings so far; the total is unknown (0).
    void progress(int total, int count);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    ItemTree *items;
    bool newStoreBatch = true;
    int storeTimerId = 0;
};

#endif // STOREDDOWNLOAD_H
