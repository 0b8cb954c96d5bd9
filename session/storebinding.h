#ifndef STOREBINDING_H
#define STOREBINDING_H

#include <QModelIndex>
#include <QObject>
#include <QString>

class ItemData;
class ItemTree;
class ItemUnloader;
class RecordingSession;
class RecordingStore;
class StoredDownload;

/*
 * Writes the recording through to the store: the item tree's commands,
 * recorded readings, a change of unit, Stop, and the meter's downloaded
 * readings. At start it rebuilds the tree from the store and has the
 * readings of the active item read back; a row still loading says so in
 * its tool tip. While the store writes its file, the readings of items out
 * of use are let go of (ItemUnloader) and read back when the item is
 * active again.
 */
class StoreBinding : public QObject
{
    Q_OBJECT

public:
    StoreBinding(RecordingStore *store, ItemTree *items, RecordingSession *session, StoredDownload *download,
                 QObject *parent = nullptr);

    // Opens the store in `folder` and adds its items to the tree; the
    // active one's row, or none when the store held no measurement item.
    QModelIndex restore(const QString &folder);

    // The tree's current item, kept in memory as the active one is.
    void setCurrentItem(ItemData *item);
    ItemUnloader *unloader() const { return release; }

private:
    void connectAll();
    void showLoading(ItemData *item, bool loading);

    RecordingStore *store;
    ItemTree *items;
    RecordingSession *session;
    StoredDownload *download;
    ItemUnloader *release;
};

#endif // STOREBINDING_H
