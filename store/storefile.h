#ifndef STOREFILE_H
#define STOREFILE_H

#include "storedreading.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;
class DmmData;

/*
 * The recordings file: one SQLite database, its schema and every statement
 * run on it. Used by one thread at a time (the window's while opening, the
 * store's writer afterwards). Every write runs inside begin()/commit().
 *
 * Schema (user_version 2; a file of version 1 gets the gaps table when it
 * is opened):
 *   items    one row per item: name, kind (ItemData::DataType), position in
 *            the tree, active, unit, last_ms (time of its last reading)
 *   forms    what readings share: unit, function, band, status, flags
 *            and battery level
 *   readings key (item id << 32 | seq, seq 0, 1, ... in recorded order:
 *            an item's readings lie together, in order, and recording
 *            appends at the end of the table), form, dt (ms after
 *            the item's previous reading; the first one's since 1970,
 *            NULL when it had no time), text (as the meter showed it),
 *            value (NULL when it is the text's number), record (the
 *            meter's record number)
 *   gaps     where readings are missing (the meter was away while
 *            recording): item id and the seq of the first reading after
 *            the gap; deleted with the item's readings
 *   reading_list  the readings with their item's name, seq and time
 */
class StoreFile
{
public:
    enum Status {
        Ready,        // opened, or made afresh
        Damaged,      // not a database, or a damaged one
        Foreign,      // another program's database
        Newer,        // written by a newer meterdesk: left alone
        Unwritable    // the file or folder cannot be written
    };

    struct Item {
        qint64 id = 0;
        QString name;
        int kind = 0;
        int position = 0;
        bool active = false;
        QString unit;
        qint64 nextSeq = 0;
    };

    enum { SchemaVersion = 2, ApplicationId = 0x4d44524b };

    StoreFile() = default;
    ~StoreFile();
    StoreFile(const StoreFile &) = delete;
    StoreFile &operator=(const StoreFile &) = delete;

    Status open(const QString &path);
    void close();
    bool isOpen() const { return db != nullptr; }
    QString path() const { return filePath; }
    // The last SQLite result code and message.
    int errorCode() const { return lastCode; }
    QString errorText() const { return lastError; }
    // Whether the last failure means the file itself is damaged.
    bool lastErrorIsDamage() const;

    QList<Item> items();

    bool begin();
    bool commit();
    void rollback();

    bool addItem(qint64 id, const QString &name, int kind, int position);
    bool renameItem(qint64 id, const QString &name);
    bool removeItem(qint64 id);
    bool setActive(qint64 id);
    // Deletes the item's readings; the item records in `unit` from now on.
    bool clearItem(qint64 id, const QString &unit);
    bool append(qint64 id, qint64 seq, const StoredReading &reading);
    // Readings are missing before the item's reading `seq`.
    bool addGap(qint64 id, qint64 seq);
    // The seqs of the item's gaps, ascending, appended to `out`.
    bool gaps(qint64 id, QVector<qint64> &out);

    // Up to `max` readings of the item after `lastSeq` (-1: from the
    // first) up to `endSeq` (inclusive), in order, into `out` as new
    // readings; `lastSeq` and `lastMs` carry the position over from slice
    // to slice (start with -1 and 0). False on a failure.
    bool load(qint64 id, int max, qint64 &lastSeq, qint64 &lastMs, QList<DmmData *> &out,
              qint64 endSeq = 0xffffffff);

    // Moves the file (and its journal files) aside as
    // "<name>.damaged-<date>"; the new path, or empty on a failure.
    static QString moveAside(const QString &path, QString *error);

private:
    struct Form {
        int unitCode = 0;
        QString unit, function, band;
        int status = 0, battery = 0;
        bool stored = false, maxHold = false, flag1 = false, flag2 = false, flag3 = false;
        bool operator==(const Form &o) const;
    };
    enum Statement {
        AddItem, RenameItem, RemoveItem, RemoveReadings, Deactivate, Activate, ClearUnit,
        Append, AddForm, SetLast, Load, AddGap, RemoveGaps, Gaps, StatementCount
    };
    // A text read back and its number: readings repeat a few texts, which
    // are then shared rather than decoded and stored again.
    struct Text {
        QString text;
        double value = 0.0;
    };

    bool exec(const char *sql);
    bool fail();
    sqlite3_stmt *statement(Statement which);
    bool step(sqlite3_stmt *stmt);
    bool createSchema();
    bool migrate(int from);
    bool readForms();
    qint64 formId(const StoredReading &reading);

    sqlite3 *db = nullptr;
    QString filePath;
    int lastCode = 0;
    QString lastError;
    sqlite3_stmt *statements[StatementCount] = {};
    QVector<Form> forms;      // index: id - 1
    int lastForm = -1;        // index of the form used last
    QHash<qint64, qint64> lastMs; // item -> time of its last reading written
    QHash<qint64, qint64> dirtyLast; // items whose last_ms is to be saved
    QHash<quint64, Text> texts;   // short texts read back, by their bytes
};

#endif // STOREFILE_H
