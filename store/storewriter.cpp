/*
 * Moves the window's queued changes into the recordings file on its own thread, and reads items'
 * readings back in slices between commits. The window's thread touches pending, loadQueue, loaded
 * and the flags only under the mutex. run() swaps the queue out under the lock and writes it with
 * the lock released, so file work never blocks enqueue(). write() applies a batch in one
 * transaction: a failure puts the batch back ahead of newer ops, and damage passes to
 * handleDamage(). When openStore() has not opened the file, ensureOpen() opens it on the first
 * write.
 */
#include "storewriter.h"

#include "dmmdata.h"

#include <QDir>
#include <QMutexLocker>

#include <climits>

StoreWriter::StoreWriter(const QString &folder, QObject *parent)
    : QThread(parent)
    , folder(folder)
    , path(QDir(folder).filePath(QStringLiteral("recordings.sqlite")))
    , lock(QDir(folder).filePath(QStringLiteral("recordings.sqlite.lock")))
{
    // A lock left by a killed meterdesk is stale at once: its process is gone.
    lock.setStaleLockTime(0);
}

StoreWriter::~StoreWriter()
{
    // finish() ends the thread first, so nothing appends to loaded while the readings the window
    // never took are deleted here.
    finish();
    for (const Loaded &batch : qAsConst(loaded))
        qDeleteAll(batch.readings);
}

StoreWriter::OpenResult StoreWriter::openStore(QString *aside, QString *why)
{
    // The lock is kept across calls, so a second call after NotNow only tries the file again.
    if (!lock.isLocked()) {
        // The folder is made first because the lock file lives in it.
        QDir().mkpath(folder);
        if (!lock.tryLock(0)) {
            // LockFailedError means a live holder; any other error is blamed on the folder.
            if (lock.error() == QLockFile::LockFailedError)
                return Busy;
            *why = QDir(folder).exists() ? tr("the folder cannot be written") : tr("the folder cannot be made");
            return NotNow;
        }
    }
    StoreFile::Status status = file.open(path);
    if (status == StoreFile::Damaged || status == StoreFile::Foreign) {
        QString error;
        const QString moved = StoreFile::moveAside(path, &error);
        if (moved.isEmpty()) {
            *why = error;
            return NotNow;
        }
        *aside = moved;
        // The moved file's place is now empty, so this opens a fresh file; its status is checked
        // below like the first one.
        status = file.open(path);
    }
    if (status == StoreFile::Newer)
        return Newer;
    if (status != StoreFile::Ready) {
        *why = file.errorText();
        return NotNow;
    }
    return Opened;
}

void StoreWriter::enqueue(const Op &op, bool now)
{
    QMutexLocker locker(&mutex);
    // The clock times CommitInterval from the oldest queued op.
    if (pending.isEmpty())
        pendingClock.start();
    pending.append(op);
    if (now)
        urgent = true;
    // Later ops need no wake: the thread already waits at most until the first op is due.
    if (now || pending.size() == 1)
        wake.wakeOne();
}

void StoreWriter::enqueue(const QVector<Op> &ops, bool now)
{
    QMutexLocker locker(&mutex);
    const bool first = pending.isEmpty();
    if (first)
        pendingClock.start();
    pending += ops;
    urgent = urgent || now;
    if (first || now)
        wake.wakeOne();
}

void StoreWriter::commitNow()
{
    QMutexLocker locker(&mutex);
    urgent = true;
    wake.wakeOne();
}

void StoreWriter::requestLoad(qint64 item, qint64 count)
{
    QMutexLocker locker(&mutex);
    loadQueue.append(qMakePair(item, count));
    wake.wakeOne();
}

void StoreWriter::finish()
{
    {
        QMutexLocker locker(&mutex);
        stopping = true;
        wake.wakeOne();
    }
    if (isRunning())
        wait();
}

QList<StoreWriter::Loaded> StoreWriter::takeLoaded()
{
    QMutexLocker locker(&mutex);
    QList<Loaded> taken;
    taken.swap(loaded);
    return taken;
}

void StoreWriter::run()
{
    for (;;) {
        QVector<Op> batch;
        bool stop = false;
        bool load = false;
        {
            QMutexLocker locker(&mutex);
            for (;;) {
                stop = stopping;
                // While failing, nothing is written until RetryInterval has passed since the last
                // failed attempt.
                const bool retryDue = !failing || retryClock.elapsed() >= RetryInterval;
                if (!pending.isEmpty() && retryDue
                    && (stop || urgent || pendingClock.elapsed() >= CommitInterval))
                    break;
                load = !loadQueue.isEmpty() || loadItem != 0;
                if (stop || load)
                    break;
                // With nothing queued the wait has no limit, until enqueue(), commitNow(),
                // requestLoad() or finish() wakes it; otherwise it waits at least 1 ms.
                qint64 waitMs = LONG_MAX;
                if (!pending.isEmpty())
                    waitMs = failing ? RetryInterval - retryClock.elapsed()
                                     : CommitInterval - pendingClock.elapsed();
                wake.wait(&mutex, waitMs == LONG_MAX ? ULONG_MAX : ulong(qMax<qint64>(1, waitMs)));
            }
            // Leaving for a due commit still starts a waiting load after the write; a load already
            // under way goes on in the next round.
            if (!load && loadItem == 0 && !loadQueue.isEmpty())
                load = true;
            // An item's load reads what was queued before it was asked for.
            const bool loadStarts = load && loadItem == 0;
            // A starting load takes the queue even while failing and before the retry time, so the
            // write is tried before the readings are read.
            if (!pending.isEmpty() && (!failing || retryClock.elapsed() >= RetryInterval || stop || loadStarts)) {
                batch.swap(pending);
                urgent = false;
            }
        }
        if (!batch.isEmpty() && !write(batch)) {
            // Kept, in order, ahead of whatever came since.
            QMutexLocker locker(&mutex);
            // Example: batch [a, b] failed and [c] came since, so the queue becomes [a, b, c].
            batch += pending;
            pending.swap(batch);
            if (pending.size() && !pendingClock.isValid())
                pendingClock.start();
            // Stopping after a failed write ends the thread with the ops still queued.
            if (stop)
                return;
        } else if (!batch.isEmpty()) {
            taken += quint64(batch.size());
            // Ops dropped while discarding count in taken but never raise safe, so safeOps() stays
            // at the last count known to be in the file.
            if (!discarding)
                safe.store(taken);
        }
        if (stop) {
            QMutexLocker locker(&mutex);
            // While stopping, the loop goes on until the queue is empty; queued loads are not
            // served.
            if (pending.isEmpty())
                return;
            continue;
        }
        if (load)
            loadSlice();
    }
}

bool StoreWriter::ensureOpen(QString *why)
{
    if (file.isOpen())
        return true;
    QString aside;
    const OpenResult result = openStore(&aside, why);
    // A moved-aside file no longer holds what the window has, so ops are dropped until its Resync
    // op.
    if (!aside.isEmpty()) {
        emit damaged(aside, tr("it could not be read"));
        discarding = true;
    }
    if (result == Busy)
        *why = tr("another meterdesk uses it");
    else if (result == Newer)
        *why = tr("a newer meterdesk wrote it");
    return result == Opened;
}

bool StoreWriter::write(const QVector<Op> &ops)
{
    QString why;
    // ensureOpen() fills why itself; only a failure inside the transaction takes the file's
    // message.
    bool ok = ensureOpen(&why) && file.begin();
    if (ok) {
        for (const Op &op : ops) {
            if (!apply(op)) {
                ok = false;
                break;
            }
        }
        ok = ok && file.commit();
        if (!ok) {
            why = file.errorText();
            const bool damage = file.lastErrorIsDamage();
            file.rollback();
            // Damage drops the batch: returning true keeps run() from queueing it again.
            if (damage) {
                handleDamage();
                return true;   // what was queued comes again with the resync
            }
        }
    }
    if (ok) {
        // writeFailed and writeResumed are each sent once per run of failures; retryClock restarts
        // on every failed attempt.
        if (failing) {
            failing = false;
            emit writeResumed();
        }
        return true;
    }
    if (!failing) {
        failing = true;
        emit writeFailed(why);
    }
    retryClock.start();
    return false;
}

bool StoreWriter::apply(const Op &op)
{
    // Ops ahead of Resync are dropped while discarding; those after it in the same batch are
    // written.
    if (op.kind == Op::Resync) {
        discarding = false;
        return true;
    }
    if (discarding)
        return true;
    switch (op.kind) {
    case Op::AddItem: return file.addItem(op.item, op.text, op.type, op.position);
    case Op::RenameItem: return file.renameItem(op.item, op.text);
    case Op::RemoveItem:
        // The load ends before the rows go, so loadSlice() does not go on reading readings this
        // transaction deletes.
        dropLoad(op.item);
        return file.removeItem(op.item);
    case Op::SetActive: return file.setActive(op.item);
    case Op::ClearItem:
        dropLoad(op.item);
        return file.clearItem(op.item, op.text);
    case Op::Append: return file.append(op.item, op.seq, op.reading);
    case Op::Gap: return file.addGap(op.item, op.seq);
    case Op::Resync: break;
    }
    return true;
}

void StoreWriter::handleDamage()
{
    const QString why = file.errorText();
    // Before the file goes: nothing may count on it from here on.
    discarding = true;
    file.close();
    QString error;
    const QString aside = StoreFile::moveAside(path, &error);
    {
        // What is left to load is lost with the file; the window keeps what
        // came so far.
        QMutexLocker locker(&mutex);
        // Queued ops count as taken, so taken keeps matching the number of ops enqueued.
        taken += quint64(pending.size());
        pending.clear();
        loadQueue.clear();
        // Only the item being loaded gets a done batch; queued requests are cleared without one.
        Loaded end;
        end.item = loadItem;
        end.done = true;
        if (loadItem)
            loaded.append(end);
    }
    loadItem = 0;
    // Sent even when nothing was appended.
    emit loadedReady();
    emit damaged(aside, why);
}

void StoreWriter::loadSlice()
{
    if (loadItem == 0) {
        QMutexLocker locker(&mutex);
        if (loadQueue.isEmpty())
            return;
        const QPair<qint64, qint64> next = loadQueue.takeFirst();
        loadItem = next.first;
        // loadEnd is the last seq wanted; loadSeq -1 and loadMs 0 make StoreFile::load() start at
        // the item's first reading.
        loadEnd = next.second - 1;
        loadSeq = -1;
        loadMs = 0;
    }
    Loaded batch;
    batch.item = loadItem;
    const qint64 firstSeq = loadSeq + 1;
    bool ok = file.isOpen() && file.load(loadItem, LoadSlice, loadSeq, loadMs, batch.readings, loadEnd);
    // The item's gaps are read with its first slice.
    if (ok && firstSeq == 0) {
        loadGaps.clear();
        ok = file.gaps(loadItem, loadGaps);
    }
    findGaps(batch, firstSeq);
    // Example with LoadSlice 16384 and count 40000: the slices hold seqs 0–16383, 16384–32767,
    // then 32768–39999, whose 7232 readings mark it done. With count 32768 the second slice
    // reaches loadEnd, so no empty third read is made.
    batch.done = !ok || batch.readings.size() < LoadSlice || loadSeq >= loadEnd;
    if (batch.done)
        loadItem = 0;
    bool notify;
    {
        QMutexLocker locker(&mutex);
        // Only the first batch since takeLoaded() sends a signal, because the window takes every
        // waiting batch at once.
        notify = loaded.isEmpty();
        loaded.append(batch);
    }
    if (notify)
        emit loadedReady();
    // loadItem is already 0 here, so handleDamage() adds no second done batch.
    if (!ok && file.isOpen() && file.lastErrorIsDamage())
        handleDamage();
}

void StoreWriter::findGaps(Loaded &batch, qint64 firstSeq) const
{
    // An item's seqs run 0, 1, 2, ... without a hole: the reading of seq s
    // is the slice's (s - firstSeq)th.
    for (qint64 seq : loadGaps) {
        // Example: firstSeq 16384 and a gap at seq 16390 give index 6; gaps outside this slice are
        // skipped.
        const qint64 index = seq - firstSeq;
        if (index >= 0 && index < batch.readings.size())
            batch.gaps.append(int(index));
    }
}

void StoreWriter::dropLoad(qint64 item)
{
    // The item's readings in the file are going: the window has given up on
    // them, and nothing more of them is read back.
    if (loadItem == item)
        loadItem = 0;
    QMutexLocker locker(&mutex);
    // Walking backwards keeps removeAt() from skipping the entry after a removed one.
    for (int i = loadQueue.size() - 1; i >= 0; --i)
        if (loadQueue.at(i).first == item)
            loadQueue.removeAt(i);
}
