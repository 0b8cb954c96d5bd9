#ifndef ITEMUNLOADER_H
#define ITEMUNLOADER_H

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

class ItemData;
class ItemTree;
class QTimer;
class RecordingStore;

/*
 * Keeps in memory the readings of the items in use: the active one (the
 * views show it, recording goes into it) and the tree's current one.
 * Another item's readings are let go of once the store holds them for
 * sure, and read back when the item is active again.
 *
 * An item left is kept for the release delay, which spares a reload to the
 * user who clicks back to it (a second look, a comparison), but only while
 * the items kept that way hold at most KeepReadings: beyond, memory would
 * grow by more than the item shown, and the oldest left go at once.
 */
class ItemUnloader : public QObject
{
    Q_OBJECT

public:
    enum { ReleaseDelay = 10000, KeepReadings = 500000 };

    ItemUnloader(RecordingStore *store, ItemTree *items, QObject *parent = nullptr);

    void setReleaseDelay(int ms);
    int releaseDelay() const { return delay; }
    void setKeepReadings(int count) { keep = count; }
    void setCurrentItem(ItemData *item);
    // The items in use changed (the active one, or one was added or
    // removed): the others' time out of use starts now.
    void useChanged();

private:
    void sweep(bool release);

    RecordingStore *store;
    ItemTree *items;
    QTimer *timer;
    QPointer<ItemData> current;
    QElapsedTimer clock;
    QHash<const ItemData *, qint64> outOfUseSince;
    int delay = ReleaseDelay;
    int keep = KeepReadings;
};

#endif // ITEMUNLOADER_H
