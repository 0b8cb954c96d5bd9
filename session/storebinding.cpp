/*
 * Bridges the item tree, the recording session and the stored download to the recording store.
 * restore() opens the store and rebuilds the tree from its items, then calls connectAll(); nothing
 * is written through before that call. From then on, tree commands, recorded and downloaded
 * readings, unit changes and Stop reach the store. Only the active item's readings are read back
 * at once; the others are read back when their item is made active. A row's tool tip says so while
 * its readings load, and the ItemUnloader hears of every change of the item in use.
 */
#include "storebinding.h"

#include "dmmdata.h"
#include "itemdata.h"
#include "itemtree.h"
#include "itemunloader.h"
#include "recordingsession.h"
#include "recordingstore.h"
#include "storeddownload.h"
#include "tvitemmodel.h"

StoreBinding::StoreBinding(RecordingStore *store, ItemTree *items, RecordingSession *session,
                           StoredDownload *download, QObject *parent)
    : QObject(parent)
    , store(store)
    , items(items)
    , session(session)
    , download(download)
    , release(new ItemUnloader(store, items, this))
{
}

QModelIndex StoreBinding::restore(const QString &folder)
{
    store->open(folder);
    ItemData *active = nullptr;
    bool hasMeasure = false;
    bool hasStore = false;
    QList<ItemData *> restored;
    // The tree is rebuilt before anything is connected: nothing of it is
    // written back.
    for (const StoreFile::Item &stored : store->storedItems()) {
        ItemData *item = nullptr;
        // Only the first stored category becomes the tree's "Store Data" item; a later category,
        // and any other kind, is skipped.
        if (stored.kind == ItemData::StoreCategory && !hasStore) {
            item = items->storeItem();
            hasStore = true;
        } else if (stored.kind == ItemData::LiveMeasure) {
            // newItem() refuses an empty name with an invalid index, so item is null here and the
            // check below skips it.
            item = items->itemAt(items->newItem(stored.name));
            hasMeasure = hasMeasure || item;
        }
        if (!item)
            continue;
        item->setUnit(stored.unit);
        store->adopt(item, stored);
        restored.append(item);
        // When several stored items are marked active, the last one wins.
        if (stored.active)
            active = item;
    }
    // Connected only after the loop, so the itemAdded signals that newItem() sent above do not add
    // the restored items to the store a second time.
    connectAll();
    if (!hasStore)
        store->addItem(items->storeItem(), 0);

    // The other items are read back when they are made active: until then
    // their readings stay in the file alone.
    QList<ItemData *> order;
    if (active)
        order.append(active);
    // order holds the active item at most, so only its readings are read back now.
    store->load(order);
    for (ItemData *item : qAsConst(order))
        showLoading(item, store->isLoading(item));
    if (!hasMeasure)
        return {};
    // With no active item stored, the first restored measurement item is returned: stored as
    // category, Measure1, Measure2 with none active, it gives Measure1's row.
    if (!active) {
        for (ItemData *item : qAsConst(restored))
            if (item->type() == ItemData::LiveMeasure)
                return items->indexOf(item);
    }
    return items->indexOf(active);
}

void StoreBinding::connectAll()
{
    // The store position is the row under Live Data plus one: the first measurement item goes to
    // 1, after "Store Data" at 0.
    connect(items, &ItemTree::itemAdded, store, [this](ItemData *item) {
        store->addItem(item, items->indexOf(item).row() + 1);
    });
    connect(items, &ItemTree::itemRenamed, store, &RecordingStore::renameItem);
    connect(items, &ItemTree::itemRemoving, store, &RecordingStore::removeItem);
    connect(items, &ItemTree::activeItemChanged, store, &RecordingStore::setActive);
    connect(items, &ItemTree::activeItemChanged, this, [this](ItemData *item) {
        // An item whose readings were let go is read back as it becomes active.
        if (store->isUnloaded(item)) {
            store->load({ item });
            showLoading(item, store->isLoading(item));
        }
        release->useChanged();
    });
    connect(items, &ItemTree::itemAdded, release, &ItemUnloader::useChanged);
    connect(session, &RecordingSession::recorded, store, &RecordingStore::append);
    connect(session, &RecordingSession::unitChanged, store, [this](ItemData *item, const QString &unit) {
        store->clearItem(item, unit);
    });
    // Only Stop commits; a start writes nothing here.
    connect(session, &RecordingSession::recordingChanged, store, [this](bool recording) {
        if (!recording)
            store->commit();
    });
    // Before a new download batch, the store's copy of "Store Data" is cleared with no unit.
    connect(download, &StoredDownload::batchStarting, store, [this](ItemData *item) {
        store->clearItem(item, QString());
    });
    connect(download, &StoredDownload::filed, store, &RecordingStore::append);
    connect(store, &RecordingStore::loadingFinished, this, [this](ItemData *item) { showLoading(item, false); });
}

void StoreBinding::setCurrentItem(ItemData *item)
{
    release->setCurrentItem(item);
}

void StoreBinding::showLoading(ItemData *item, bool loading)
{
    // An item not in the tree gives an invalid index, and no tool tip is set.
    const QModelIndex index = items->indexOf(item);
    if (index.isValid())
        items->model()->setData(index, loading ? tr("Loading readings...") : QVariant(), Qt::ToolTipRole);
}
