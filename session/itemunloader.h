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
 * Another item's readings are let go of once it has been out of use for
 * the release delay and the store holds them for sure; they are read back
 * when the item is active again. The delay spares a reload to the user
 * who goes back to the item just left: a second look, a comparison.
 */
class ItemUnloader : public QObject
{
    Q_OBJECT

public:
    enum { ReleaseDelay = 10000 };

    ItemUnloader(RecordingStore *store, ItemTree *items, QObject *parent = nullptr);

    void setReleaseDelay(int ms);
    int releaseDelay() const { return delay; }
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
};

#endif // ITEMUNLOADER_H
