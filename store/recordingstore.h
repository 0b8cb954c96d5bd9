#ifndef RECORDINGSTORE_H
#define RECORDINGSTORE_H

#include "storefile.h"
#include "storewriter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DmmData;
class ItemData;

/*
 * Keeps the items and their readings in the recordings file
 * (recordings.sqlite in the data folder): every change is queued for the
 * store's writer thread, which commits at most half a second
 * later, and the file's readings come back at start in batches from that
 * thread. Only one meterdesk writes a folder's file; another one keeps its
 * recordings in memory and says so.
 *
 * Items are known by their ItemData; the store owns none of them but
 * appends the readings it loads to them.
 */
class RecordingStore : public QObject
{
    Q_OBJECT

public:
    enum State {
        Closed,     // not opened, or closed
        Writing,    // the file is ours
        InMemory    // another meterdesk or a newer one has the file
    };

    static constexpr const char *DataDirVariable = "METERDESK_DATA_DIR";
    // METERDESK_DATA_DIR when set, the per-user data folder otherwise.
    static QString defaultFolder();

    explicit RecordingStore(QObject *parent = nullptr);
    ~RecordingStore() override;

    // Opens the folder's file; what it tells the user comes by message().
    // The items found are storedItems() until they are adopted.
    State open(const QString &folder);
    State state() const { return current; }
    QString filePath() const;
    const QList<StoreFile::Item> &storedItems() const { return found; }

    // The item is the stored one of that id.
    void adopt(ItemData *item, const StoreFile::Item &stored);
    // Reads the readings of the given items back, in the order given: the
    // adopted items' at start, and those let go of by unload(). Readings
    // recorded into an item while it loads stay behind those read back, as
    // they are in the file.
    void load(const QList<ItemData *> &order);
    bool isLoading(const ItemData *item) const;

    // Lets go of the item's readings in memory when the file holds them
    // for sure: all committed, none loading, the file sound. load() reads
    // them back. False (and nothing changed) otherwise; ask again later.
    bool unload(ItemData *item);
    // Its readings are in the file only (let go of, or not read back yet).
    bool isUnloaded(const ItemData *item) const;

    void addItem(ItemData *item, int position);
    void renameItem(ItemData *item);
    void removeItem(ItemData *item);
    void setActive(ItemData *item);
    // The item lost its readings and records in `unit` from now.
    void clearItem(ItemData *item, const QString &unit);
    void append(ItemData *item, const DmmData *reading);
    // Commits what is queued now rather than at the next interval.
    void commit();
    // Everything handed over so far is in the file (also when nothing is
    // written: closed, or kept in memory).
    bool isWrittenThrough() const;
    // Commits what is queued and ends writing; readings still to come
    // from the file are dropped.
    void close();

signals:
    void message(const QString &text);
    // Readings read back and added to the item: after those read before,
    // ahead of any recorded since its load began.
    void readingsLoaded(ItemData *item, const QList<DmmData *> &readings);
    void loadingFinished(ItemData *item);

private:
    struct Known {
        QPointer<ItemData> item;
        qint64 id = 0;
        qint64 nextSeq = 0;
        int position = 0;
        bool loading = false;
        bool unloaded = false;
        quint64 ticket = 0;   // ops handed to the writer up to the item's last change
        int loadedUpTo = 0;   // where the next readings read back go
    };

    Known *known(const ItemData *item);
    void takeLoaded();
    void handOver(const StoreWriter::Loaded &batch);
    void resync(const QString &aside, const QString &why);
    void enqueue(const StoreWriter::Op &op, bool now);

    StoreWriter *writer = nullptr;
    State current = Closed;
    QList<StoreFile::Item> found;
    QHash<const ItemData *, Known> items;
    QList<const ItemData *> order;   // items in the order they became known
    QPointer<ItemData> activeItem;
    QList<StoreWriter::Loaded> inbox;   // read back, not handed over yet
    quint64 handed = 0;   // ops handed to the writer so far
    qint64 nextId = 1;
    bool loadDrainQueued = false;
    // The window's thread spends at most this long on handing readings
    // over before it answers events again.
    static constexpr int HandOverMs = 8;
    bool failureShown = false;
};

#endif // RECORDINGSTORE_H
