#ifndef STOREBINDING_H
#define STOREBINDING_H

#include <QModelIndex>
#include <QObject>
#include <QString>

class ItemData;
class ItemTree;
class RecordingSession;
class RecordingStore;
class StoredDownload;

/*
 * Writes the recording through to the store: the item tree's commands,
 * recorded readings, a change of unit, Stop, and the meter's downloaded
 * readings. At start it rebuilds the tree from the store and has the
 * readings read back, the active item's first; a row still loading says
 * so in its tool tip.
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

private:
    void connectAll();
    void showLoading(ItemData *item, bool loading);

    RecordingStore *store;
    ItemTree *items;
    RecordingSession *session;
    StoredDownload *download;
};

#endif // STOREBINDING_H
