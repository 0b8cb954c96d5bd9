#ifndef STOREWRITER_H
#define STOREWRITER_H

#include "storedreading.h"
#include "storefile.h"

#include <QElapsedTimer>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <atomic>

class DmmData;

/*
 * The store's own thread: takes changes queued by the window's thread and
 * commits them together, at most CommitInterval after the first of them
 * (at once when asked), and reads items' readings back in slices between
 * commits. The window's thread only ever waits for the queue's lock.
 *
 * A commit that fails for want of room or rights keeps its changes queued
 * and is tried again every RetryInterval. A file found damaged is moved
 * aside and a fresh one started; changes are then dropped until resync(),
 * which brings everything the window holds.
 */
class StoreWriter : public QThread
{
    Q_OBJECT

public:
    enum { CommitInterval = 500, RetryInterval = 2000, LoadSlice = 16384 };

    struct Op {
        enum Kind { AddItem, RenameItem, RemoveItem, SetActive, ClearItem, Append, Resync, Gap };
        Kind kind = Append;
        qint64 item = 0;
        qint64 seq = 0;
        QString text;         // name, or unit for ClearItem
        int type = 0;
        int position = 0;
        StoredReading reading;
    };
    struct Loaded {
        qint64 item = 0;
        QList<DmmData *> readings;
        bool done = false;
        QVector<int> gaps;    // indices in readings with a gap before them
    };

    StoreWriter(const QString &folder, QObject *parent = nullptr);
    ~StoreWriter() override;

    QString filePath() const { return path; }

    // Before start(): takes the lock and opens the file, moving a damaged
    // or foreign one aside (`aside` names where). Busy: another meterdesk
    // holds the lock; NotNow: the folder or file cannot be written now
    // (`why`); Newer: a newer meterdesk's file, left alone.
    enum OpenResult { Opened, Busy, NotNow, Newer };
    OpenResult openStore(QString *aside, QString *why);
    QList<StoreFile::Item> storedItems() { return file.isOpen() ? file.items() : QList<StoreFile::Item>(); }

    void enqueue(const Op &op, bool commitNow = false);
    void enqueue(const QVector<Op> &ops, bool commitNow = false);
    void commitNow();
    // Reads the item's first `count` readings back: those recorded since
    // are in the window already.
    void requestLoad(qint64 item, qint64 count);
    // Commits what is queued and ends the thread.
    void finish();
    QList<Loaded> takeLoaded();

    // How many of the ops enqueued so far, counted from the first, are in
    // the file for sure: committed, with no failure or damage since.
    quint64 safeOps() const { return safe.load(); }
    // False while commits fail or a damaged file is being replaced.
    bool isSound() const { return !failing && !discarding; }

signals:
    void loadedReady();
    void writeFailed(const QString &why);
    void writeResumed();
    void damaged(const QString &aside, const QString &why);

protected:
    void run() override;

private:
    bool write(const QVector<Op> &ops);
    bool apply(const Op &op);
    bool ensureOpen(QString *why);
    void handleDamage();
    void loadSlice();
    void findGaps(Loaded &batch, qint64 firstSeq) const;
    void dropLoad(qint64 item);

    QString folder;
    QString path;
    QLockFile lock;
    StoreFile file;

    QMutex mutex;
    QWaitCondition wake;
    QVector<Op> pending;
    QElapsedTimer pendingClock;
    bool urgent = false;
    bool stopping = false;
    QList<QPair<qint64, qint64>> loadQueue;   // item, count
    QList<Loaded> loaded;

    // The writer's own state; the first two are read by isSound().
    std::atomic<bool> failing { false };
    std::atomic<bool> discarding { false };
    quint64 taken = 0;   // ops taken from the queue: committed or dropped
    std::atomic<quint64> safe { 0 };
    QElapsedTimer retryClock;
    qint64 loadItem = 0;
    qint64 loadEnd = -1;    // the last seq to read
    qint64 loadSeq = -1;
    qint64 loadMs = 0;
    QVector<qint64> loadGaps;   // seqs of the gaps of the item loading
};

Q_DECLARE_TYPEINFO(StoreWriter::Op, Q_MOVABLE_TYPE);

#endif // STOREWRITER_H
