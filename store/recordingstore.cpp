/*
 * Mirrors ItemData items and their readings into a StoreWriter running on the store's writer
 * thread. Each change becomes a StoreWriter::Op tagged with the item's file id, and `handed`
 * counts every op given to the writer. A Known record per item holds its id, next sequence number,
 * position and load state. open() creates the writer and chooses between writing and memory only;
 * adopt() ties each stored item to an ItemData; load() asks for its readings, which come back in
 * batches through takeLoaded() and handOver() on the window's thread. Comparing `handed`, or an
 * item's ticket, with the writer's safeOps() tells whether changes reached the file, and unload()
 * needs that before it releases readings; resync() replays memory into a new file after damage.
 */
#include "recordingstore.h"

#include "dmmdata.h"
#include "itemdata.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>

#include <climits>

QString RecordingStore::defaultFolder()
{
    // A set, non-empty variable wins; an empty value falls back to the per-user folder.
    const QString chosen = qEnvironmentVariable(DataDirVariable);
    if (!chosen.isEmpty())
        return chosen;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

RecordingStore::RecordingStore(QObject *parent)
    : QObject(parent)
{
    // Connected first: the receivers of both find the count up to date.
    connect(this, &RecordingStore::readingsLoaded, this, [](ItemData *item, const QList<DmmData *> &readings) {
        // The away count drops by each batch: adopted with 500 stored readings it is 500, a batch
        // of 200 leaves 300, and loadingFinished sets it to 0.
        item->setAwayCount(item->awayCount() - readings.size());
    });
    connect(this, &RecordingStore::loadingFinished, this, [](ItemData *item) { item->setAwayCount(0); });
}

RecordingStore::~RecordingStore()
{
    close();
}

QString RecordingStore::filePath() const
{
    return writer ? writer->filePath() : QString();
}

RecordingStore::State RecordingStore::open(const QString &folder)
{
    // Any writer already open is finished and its known items are forgotten before a new writer is
    // made.
    close();
    writer = new StoreWriter(folder, this);
    QString aside, why;
    const StoreWriter::OpenResult result = writer->openStore(&aside, &why);
    // openStore() can move an unreadable file aside and still return any result, so this message
    // comes before the one for the result.
    if (!aside.isEmpty())
        emit message(tr("The recordings file could not be read. It was moved to %1 and a new one started.")
                         .arg(QDir::toNativeSeparators(aside)));
    switch (result) {
    case StoreWriter::Busy:
        emit message(tr("Another meterdesk keeps its recordings in %1. This window records in memory only: "
                        "its recordings are not saved.").arg(QDir::toNativeSeparators(folder)));
        // With no writer, known() returns null for every item, so each change below is ignored and
        // readings stay in memory.
        delete writer;
        writer = nullptr;
        return current = InMemory;
    case StoreWriter::Newer:
        emit message(tr("The recordings in %1 were saved by a newer meterdesk and are left as they are. "
                        "This window records in memory only.").arg(QDir::toNativeSeparators(writer->filePath())));
        delete writer;
        writer = nullptr;
        return current = InMemory;
    case StoreWriter::NotNow:
        // Recording goes on in memory and is written once the folder can
        // be; ids that cannot meet a file's own.
        emit message(tr("The recordings cannot be saved in %1 (%2). Recording goes on in memory; they are "
                        "saved as soon as the folder can be written.")
                         .arg(QDir::toNativeSeparators(folder), why));
        failureShown = true;
        nextId = QDateTime::currentMSecsSinceEpoch();
        break;
    case StoreWriter::Opened:
        // New items get ids past every stored one: stored ids 1 and 4 give nextId 5.
        found = writer->storedItems();
        for (const StoreFile::Item &item : qAsConst(found))
            nextId = qMax(nextId, item.id + 1);
        break;
    }
    // loadedReady can fire many times; loadDrainQueued keeps at most one takeLoaded() pending.
    connect(writer, &StoreWriter::loadedReady, this, [this] {
        if (!loadDrainQueued) {
            loadDrainQueued = true;
            QTimer::singleShot(0, this, &RecordingStore::takeLoaded);
        }
    }, Qt::QueuedConnection);
    // One message per run of failures: writeResumed clears the flag, and the NotNow case has set
    // it already, so its first failed write adds no second message.
    connect(writer, &StoreWriter::writeFailed, this, [this](const QString &why) {
        if (failureShown)
            return;
        failureShown = true;
        emit message(tr("The recordings cannot be saved in %1 (%2). Recording goes on in memory; they are "
                        "saved as soon as it can be written.").arg(QDir::toNativeSeparators(filePath()), why));
    }, Qt::QueuedConnection);
    connect(writer, &StoreWriter::writeResumed, this, [this] {
        failureShown = false;
        emit message(tr("The recordings are saved again in %1.").arg(QDir::toNativeSeparators(filePath())));
    }, Qt::QueuedConnection);
    connect(writer, &StoreWriter::damaged, this, &RecordingStore::resync, Qt::QueuedConnection);
    // The writer starts only after every connection is made.
    writer->start();
    return current = Writing;
}

RecordingStore::Known *RecordingStore::known(const ItemData *item)
{
    // Without a writer (closed, or memory only) no item is known, so every per-item change and
    // load becomes a no-op.
    if (!writer || !item)
        return nullptr;
    auto it = items.find(item);
    return it == items.end() ? nullptr : &it.value();
}

void RecordingStore::enqueue(const StoreWriter::Op &op, bool now)
{
    // Each op counts once, so `handed` can be compared with the writer's safeOps().
    writer->enqueue(op, now);
    ++handed;
}

void RecordingStore::adopt(ItemData *item, const StoreFile::Item &stored)
{
    if (!writer || !item)
        return;
    Known k;
    k.item = item;
    k.id = stored.id;
    k.nextSeq = stored.nextSeq;
    k.position = stored.position;
    // Stored readings are in the file only until load() reads them back.
    k.unloaded = stored.nextSeq > 0;
    items.insert(item, k);
    order.append(item);
    nextId = qMax(nextId, stored.id + 1);
    item->setAwayCount(int(stored.nextSeq));
}

void RecordingStore::load(const QList<ItemData *> &list)
{
    for (ItemData *item : list) {
        Known *k = known(item);
        // Skips unknown items, items already loading and items whose readings are already in
        // memory.
        if (!k || k->loading || !k->unloaded)
            continue;
        k->unloaded = false;
        if (k->nextSeq == 0)
            continue;
        k->loading = true;
        // File readings are inserted from here: with 10 readings held, a batch of 100 fills
        // indexes 10 to 109, and a reading recorded meanwhile at index 10 moves to 110.
        k->loadedUpTo = item->readingCount();
        // Room for them all at once: growing a list of millions of readings
        // step by step would copy it on the window's thread.
        item->reserveReadings(int(qMin<qint64>(INT_MAX / 2, item->readingCount() + k->nextSeq)));
        // What is queued for the file goes there before the load reads it.
        writer->requestLoad(k->id, k->nextSeq);
    }
}

bool RecordingStore::isLoading(const ItemData *item) const
{
    const auto it = items.constFind(item);
    return it != items.constEnd() && it->loading;
}

bool RecordingStore::isUnloaded(const ItemData *item) const
{
    const auto it = items.constFind(item);
    return it != items.constEnd() && it->unloaded;
}

bool RecordingStore::unload(ItemData *item)
{
    Known *k = known(item);
    // What memory holds must be what the file holds, reading for reading.
    if (!k || current != Writing || k->loading || k->unloaded || item->awayCount() != 0
        || item->readingCount() != k->nextSeq || item->readingCount() == 0 || !writer->isSound())
        return false;
    // The item's ticket is the op count after its last change; with ticket 120 and safeOps() 118
    // the change is not yet committed, so the call returns false.
    if (writer->safeOps() < k->ticket || !writer->isSound())
        return false;
    k->unloaded = true;
    item->releaseReadings();
    return true;
}

void RecordingStore::takeLoaded()
{
    // Cleared first, so a loadedReady that comes during this pass can queue another one.
    loadDrainQueued = false;
    if (!writer)
        return;
    // Batches not handed over in an earlier pass stay first in the inbox, keeping their order.
    inbox += writer->takeLoaded();
    QElapsedTimer clock;
    clock.start();
    // Slices until the time is used up; then the window answers events
    // before the rest.
    while (!inbox.isEmpty()) {
        // After 8 ms the rest waits for a new event-loop turn, and the batches left stay in the
        // inbox.
        if (clock.elapsed() >= HandOverMs) {
            loadDrainQueued = true;
            QTimer::singleShot(0, this, &RecordingStore::takeLoaded);
            return;
        }
        handOver(inbox.takeFirst());
    }
}

void RecordingStore::handOver(const StoreWriter::Loaded &batch)
{
    Known *k = nullptr;
    // The batch names a file id; an item removed, cleared (loading false) or destroyed (null
    // pointer) matches nothing.
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->id == batch.item && it->item && it->loading) {
            k = &it.value();
            break;
        }
    }
    if (!k) {
        // No item takes these readings, so they are deleted here.
        qDeleteAll(batch.readings);
        return;
    }
    ItemData *item = k->item;
    const bool some = !batch.readings.isEmpty();
    if (some) {
        // Ahead of readings recorded meanwhile.
        item->insertReadings(k->loadedUpTo, batch.readings);
        // Gap offsets count from the batch's first reading: loadedUpTo 10 and gap 3 mark index 13.
        for (int gap : qAsConst(batch.gaps))
            item->addGap(k->loadedUpTo + gap);
        k->loadedUpTo += batch.readings.size();
    }
    // Receivers may change the items known: `k` is not used past here.
    if (batch.done)
        k->loading = false;
    if (some)
        emit readingsLoaded(item, batch.readings);
    if (batch.done)
        emit loadingFinished(item);
}

void RecordingStore::addItem(ItemData *item, int position)
{
    if (!writer || !item || items.contains(item))
        return;
    // Behind every item known, whatever was deleted before it.
    for (const Known &other : qAsConst(items))
        position = qMax(position, other.position + 1);
    Known k;
    k.item = item;
    k.id = nextId++;
    k.position = position;
    items.insert(item, k);
    order.append(item);
    StoreWriter::Op op;
    op.kind = StoreWriter::Op::AddItem;
    op.item = k.id;
    op.text = item->name();
    op.type = item->type();
    op.position = position;
    enqueue(op, true);
}

void RecordingStore::renameItem(ItemData *item)
{
    if (Known *k = known(item)) {
        StoreWriter::Op op;
        op.kind = StoreWriter::Op::RenameItem;
        op.item = k->id;
        op.text = item->name();
        enqueue(op, true);
    }
}

void RecordingStore::removeItem(ItemData *item)
{
    if (Known *k = known(item)) {
        StoreWriter::Op op;
        op.kind = StoreWriter::Op::RemoveItem;
        op.item = k->id;
        // The item is forgotten before the op is queued, so later calls for it are no-ops.
        items.remove(item);
        order.removeAll(item);
        enqueue(op, true);
    }
}

void RecordingStore::setActive(ItemData *item)
{
    // Held in a QPointer so resync() can send it again; a destroyed item reads as null.
    activeItem = item;
    if (Known *k = known(item)) {
        StoreWriter::Op op;
        op.kind = StoreWriter::Op::SetActive;
        op.item = k->id;
        enqueue(op, true);
    }
}

void RecordingStore::clearItem(ItemData *item, const QString &unit)
{
    if (Known *k = known(item)) {
        // The next append starts again at sequence 0.
        k->nextSeq = 0;
        // Readings still to come from the file belong to what was cleared.
        k->loading = false;
        k->unloaded = false;
        item->setAwayCount(0);
        StoreWriter::Op op;
        op.kind = StoreWriter::Op::ClearItem;
        op.item = k->id;
        op.text = unit;
        enqueue(op, false);
        // The ticket covers the clear, so unload() waits until it is committed.
        k->ticket = handed;
    }
}

void RecordingStore::append(ItemData *item, const DmmData *reading)
{
    Known *k = known(item);
    if (!k || !reading)
        return;
    StoreWriter::Op op;
    op.kind = StoreWriter::Op::Append;
    op.item = k->id;
    // Sequence numbers count from 0 in the order readings are appended to the item.
    op.seq = k->nextSeq++;
    op.reading = StoredReading::from(*reading);
    // Handed over at once: an uncontended lock, where a deferred hand-over
    // cost the window's thread an extra event-loop turn per reading. A gap
    // marked before the reading goes with it, in the same commit.
    const int last = item->readingCount() - 1;
    // Only when the reading just appended is the item's last and is marked as following a gap.
    if (last > 0 && item->reading(last) == reading && item->isGapBefore(last)) {
        StoreWriter::Op gap;
        gap.kind = StoreWriter::Op::Gap;
        gap.item = op.item;
        gap.seq = op.seq;
        writer->enqueue(QVector<StoreWriter::Op>{ gap, op });
        // Both ops went to the writer directly, past enqueue(), so they are counted here.
        handed += 2;
    } else {
        enqueue(op, false);
    }
    k->ticket = handed;
}

bool RecordingStore::isWrittenThrough() const
{
    // With no writer nothing is pending, so this is true.
    return !writer || writer->safeOps() >= handed;
}

void RecordingStore::commit()
{
    if (writer)
        writer->commitNow();
}

void RecordingStore::close()
{
    if (!writer)
        return;
    // The writer ends first; batches it read back but never handed over are then freed.
    writer->finish();
    // Readings read back but not handed over yet.
    inbox += writer->takeLoaded();
    for (const StoreWriter::Loaded &batch : qAsConst(inbox))
        qDeleteAll(batch.readings);
    inbox.clear();
    delete writer;
    writer = nullptr;
    items.clear();
    order.clear();
    found.clear();
    // The count starts again at 0 for the next writer; the tickets went with the items cleared
    // above.
    handed = 0;
    current = Closed;
}

void RecordingStore::resync(const QString &aside, const QString &why)
{
    if (!writer)
        return;
    emit message(tr("The recordings file was damaged (%1). It was moved to %2; what this window holds is "
                    "saved in a new one.").arg(why, QDir::toNativeSeparators(aside)));
    // The whole rebuild goes to the writer in one enqueue, led by the Resync mark.
    QVector<StoreWriter::Op> ops;
    StoreWriter::Op mark;
    mark.kind = StoreWriter::Op::Resync;
    ops.append(mark);
    for (const ItemData *key : qAsConst(order)) {
        Known &k = items[key];
        // A load from the damaged file cannot go on, so it is ended and its receivers are told.
        if (k.loading) {
            k.loading = false;
            if (k.item)
                emit loadingFinished(k.item);
        }
        ItemData *item = k.item;
        if (!item)
            continue;
        // Readings let go of went with the damaged file (kept where it was
        // moved): the item holds what memory holds.
        k.unloaded = false;
        item->setAwayCount(0);
        StoreWriter::Op op;
        op.kind = StoreWriter::Op::AddItem;
        op.item = k.id;
        op.text = item->name();
        op.type = item->type();
        op.position = k.position;
        ops.append(op);
        // The same op, now a clear, carries the item's unit under the same id.
        op.kind = StoreWriter::Op::ClearItem;
        op.text = item->unit();
        ops.append(op);
        const QList<DmmData *> readings = item->readings();
        // Readings are renumbered from 0: three readings with a gap before the third give Append
        // 0, Append 1, Gap 2, Append 2.
        k.nextSeq = 0;
        for (const DmmData *reading : readings) {
            if (item->isGapBefore(int(k.nextSeq))) {
                StoreWriter::Op gap;
                gap.kind = StoreWriter::Op::Gap;
                gap.item = k.id;
                gap.seq = k.nextSeq;
                ops.append(gap);
            }
            StoreWriter::Op add;
            add.kind = StoreWriter::Op::Append;
            add.item = k.id;
            add.seq = k.nextSeq++;
            add.reading = StoredReading::from(*reading);
            ops.append(add);
        }
    }
    if (activeItem)
        if (Known *k = known(activeItem)) {
            StoreWriter::Op op;
            op.kind = StoreWriter::Op::SetActive;
            op.item = k->id;
            ops.append(op);
        }
    writer->enqueue(ops, true);
    // Every ticket is set to the new total, so no item unloads until the whole rebuild is
    // committed.
    handed += quint64(ops.size());
    for (Known &k : items)
        k.ticket = handed;
}
