/*
 * Reads and writes the recordings file through SQLite, keeping prepared statements and small
 * caches beside the open connection. A reading's key puts the item id above the low 32 bits and
 * its sequence number in them, so one item's readings form a single key range. Attributes shared
 * by many readings are stored once as a form, and each reading refers to its form's id. Times are
 * stored as the difference from the item's previous timed reading, with items.last_ms holding the
 * base between sessions. open() checks, creates or migrates the file and loads the forms and item
 * times; writes then run between begin() and commit() or rollback(), and load() reads readings
 * back in pages.
 */
#include "storefile.h"

#include "dmmdata.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstring>

namespace {

// The view rebuilds each reading's time by summing the stored differences per item, in key order.
const char *const schema = R"sql(
CREATE TABLE items(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    kind INTEGER NOT NULL,
    position INTEGER NOT NULL,
    active INTEGER NOT NULL DEFAULT 0,
    unit TEXT NOT NULL DEFAULT '',
    last_ms INTEGER NOT NULL DEFAULT 0);
CREATE TABLE forms(
    id INTEGER PRIMARY KEY,
    unit_code INTEGER NOT NULL,
    unit TEXT NOT NULL,
    function TEXT NOT NULL,
    band TEXT NOT NULL,
    status INTEGER NOT NULL,
    stored INTEGER NOT NULL,
    max_hold INTEGER NOT NULL,
    flag1 INTEGER NOT NULL,
    flag2 INTEGER NOT NULL,
    flag3 INTEGER NOT NULL,
    battery INTEGER NOT NULL);
CREATE TABLE readings(
    key INTEGER PRIMARY KEY,
    form INTEGER NOT NULL,
    dt INTEGER,
    text TEXT NOT NULL,
    value REAL,
    record INTEGER NOT NULL);
CREATE TABLE gaps(
    item INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    PRIMARY KEY(item, seq)) WITHOUT ROWID;
CREATE VIEW reading_list AS
    SELECT i.name AS item, r.key & 4294967295 AS seq,
           strftime('%Y-%m-%d %H:%M:%f', sum(r.dt) OVER (PARTITION BY r.key >> 32 ORDER BY r.key) / 1000.0,
                    'unixepoch', 'localtime') AS time,
           f.function, r.text, coalesce(r.value, CAST(r.text AS REAL)) AS value,
           f.unit, f.band, r.record
    FROM readings r JOIN items i ON i.id = r.key >> 32 JOIN forms f ON f.id = r.form;
)sql";

// What each version adds to the one before: the file is brought up to date
// in place, in one transaction.
const char *const migrations[] = {
    // 1 -> 2: where readings are missing.
    "CREATE TABLE gaps(item INTEGER NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(item, seq)) WITHOUT ROWID;",
};

// statement(which) indexes this array directly, so each text's place is the Statement value that
// uses it.
const char *const statementText[] = {
    "INSERT INTO items(id, name, kind, position) VALUES(?1, ?2, ?3, ?4)",
    "UPDATE items SET name = ?2 WHERE id = ?1",
    "DELETE FROM items WHERE id = ?1",
    "DELETE FROM readings WHERE key BETWEEN ?1 << 32 AND (?1 << 32) + 4294967295",
    "UPDATE items SET active = 0 WHERE active <> 0",
    "UPDATE items SET active = 1 WHERE id = ?1",
    "UPDATE items SET unit = ?2, last_ms = 0 WHERE id = ?1",
    "INSERT INTO readings(key, form, dt, text, value, record) VALUES((?1 << 32) + ?2, ?3, ?4, ?5, ?6, ?7)",
    "INSERT INTO forms(id, unit_code, unit, function, band, status, stored, max_hold, flag1, flag2, flag3, battery)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
    "UPDATE items SET last_ms = ?2 WHERE id = ?1",
    "SELECT key & 4294967295, form, dt, text, value, record FROM readings"
    " WHERE key BETWEEN (?1 << 32) + ?2 + 1 AND (?1 << 32) + ?4 ORDER BY key LIMIT ?3",
    "INSERT OR IGNORE INTO gaps(item, seq) VALUES(?1, ?2)",
    "DELETE FROM gaps WHERE item = ?1",
    "SELECT seq FROM gaps WHERE item = ?1 ORDER BY seq",
};
static_assert(sizeof statementText / sizeof *statementText == 14, "one text per statement");
static_assert(sizeof migrations / sizeof *migrations == StoreFile::SchemaVersion - 1, "one migration per version");

// All-ASCII texts of up to 64 characters are copied byte for byte, since their UTF-8 form is those
// bytes; "12.34" binds as 5 bytes, and one non-ASCII character sends the text down the UTF-8 path.
void bindText(sqlite3_stmt *stmt, int column, const QString &text)
{
    // The meter's texts are short and plain: those are bound straight from
    // the string's own characters, without an allocation on either side.
    const int size = text.size();
    if (size <= 64) {
        char ascii[64];
        const QChar *chars = text.constData();
        int i = 0;
        for (; i < size && chars[i].unicode() < 0x80; ++i)
            ascii[i] = char(chars[i].unicode());
        if (i == size) {
            sqlite3_bind_text(stmt, column, ascii, size, SQLITE_TRANSIENT);
            return;
        }
    }
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, column, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    // The byte count is taken from SQLite rather than found by searching for a terminator.
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

} // namespace

bool StoreFile::Form::operator==(const Form &o) const
{
    return unitCode == o.unitCode && status == o.status && battery == o.battery && stored == o.stored
        && maxHold == o.maxHold && flag1 == o.flag1 && flag2 == o.flag2 && flag3 == o.flag3
        && unit == o.unit && function == o.function && band == o.band;
}

StoreFile::~StoreFile()
{
    close();
}

void StoreFile::close()
{
    // Finalizing a null statement does nothing, so close() also works on a file that is partly
    // open or already closed.
    for (sqlite3_stmt *&stmt : statements) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (db)
        sqlite3_close(db);
    db = nullptr;
    // The caches describe the closed file only, so they are emptied with it.
    forms.clear();
    lastForm = -1;
    lastMs.clear();
    dirtyLast.clear();
    texts.clear();
}

bool StoreFile::fail()
{
    // Returns false so a call can end in `|| fail()`; with no connection the code is
    // SQLITE_CANTOPEN.
    lastCode = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    lastError = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("not open");
    return false;
}

bool StoreFile::lastErrorIsDamage() const
{
    // The low byte of an extended result code is its primary code.
    const int primary = lastCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT
        || primary == SQLITE_SCHEMA || primary == SQLITE_MISMATCH;
}

bool StoreFile::exec(const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail();
}

StoreFile::Status StoreFile::open(const QString &path)
{
    close();
    filePath = path;
    const QByteArray name = QFile::encodeName(path);
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        fail();
        close();
        return Unwritable;
    }
    // A locked file is retried for up to two seconds before a step fails.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_extended_result_codes(db, 1);

    auto failed = [this]() {
        fail();
        const bool damage = lastErrorIsDamage();
        close();
        return damage ? Damaged : Unwritable;
    };
    // Reading the header and the schema tells a damaged or foreign file
    // before anything is written to it.
    int appId = 0, version = 0, tables = 0;
    const struct {
        const char *sql;
        int *value;
    } probes[] = { { "PRAGMA application_id", &appId },
                   { "PRAGMA user_version", &version },
                   { "SELECT count(*) FROM sqlite_schema", &tables } };
    for (const auto &probe : probes) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, probe.sql, -1, &stmt, nullptr) != SQLITE_OK)
            return failed();
        const int rc = sqlite3_step(stmt);
        *probe.value = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW)
            return failed();
    }
    // All three zero means nothing has been written: a new or empty file.
    if (appId == 0 && version == 0 && tables == 0) {
        // No store yet (or an empty file): make one.
        if (!exec("PRAGMA journal_mode=WAL") || !exec("BEGIN") || !createSchema() || !exec("COMMIT")) {
            const bool damage = lastErrorIsDamage();
            close();
            return damage ? Damaged : Unwritable;
        }
    } else if (appId != ApplicationId) {
        close();
        return Foreign;
    } else if (version > SchemaVersion) {
        close();
        return Newer;
    } else if (!exec("PRAGMA journal_mode=WAL")
               || (version >= 1 && version < SchemaVersion && !migrate(version))) {
        return failed();
    }
    // A commit is on disk when it returns: a power cut loses no commit.
    if (!exec("PRAGMA synchronous=FULL") || !exec("PRAGMA cache_size=-32768") || !readForms())
        return failed();
    // The whole items table is read once here, which also proves that the
    // schema is ours and readable.
    items();
    // items() reset lastCode first, so any value other than SQLITE_OK is its own failure.
    if (lastCode != SQLITE_OK)
        return failed();
    return Ready;
}

bool StoreFile::createSchema()
{
    // The application id and version stamp the new file, which the checks in open() read back.
    const QByteArray pragmas = QByteArrayLiteral("PRAGMA application_id=") + QByteArray::number(ApplicationId)
        + QByteArrayLiteral("; PRAGMA user_version=") + QByteArray::number(SchemaVersion) + ';';
    return exec(schema) && exec(pragmas.constData());
}

bool StoreFile::migrate(int from)
{
    // On a failure the caller closes the file, which rolls back: the file
    // stays as it was, to be brought up to date at the next opening.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // Each entry brings the file up one version: from 1 with SchemaVersion 2, only migrations[0]
    // runs.
    for (int version = from; version < SchemaVersion; ++version) {
        if (!exec(migrations[version - 1]))
            return false;
    }
    const QByteArray pragma = QByteArrayLiteral("PRAGMA user_version=") + QByteArray::number(SchemaVersion);
    return exec(pragma.constData()) && exec("COMMIT");
}

bool StoreFile::readForms()
{
    forms.clear();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id, unit_code, unit, function, band, status, stored, max_hold,"
                           " flag1, flag2, flag3, battery FROM forms ORDER BY id",
                           -1, &stmt, nullptr)
        != SQLITE_OK)
        return fail();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // Forms are looked up at index id - 1, so ids must run 1, 2, 3 with no gap.
        if (sqlite3_column_int64(stmt, 0) != forms.size() + 1) {
            // Ids are handed out in order from 1; anything else is not ours.
            sqlite3_finalize(stmt);
            // Reported as corruption, so lastErrorIsDamage() treats the file as damaged.
            lastCode = SQLITE_CORRUPT;
            lastError = QStringLiteral("forms out of order");
            return false;
        }
        Form f;
        f.unitCode = sqlite3_column_int(stmt, 1);
        f.unit = columnText(stmt, 2);
        f.function = columnText(stmt, 3);
        f.band = columnText(stmt, 4);
        f.status = sqlite3_column_int(stmt, 5);
        f.stored = sqlite3_column_int(stmt, 6);
        f.maxHold = sqlite3_column_int(stmt, 7);
        f.flag1 = sqlite3_column_int(stmt, 8);
        f.flag2 = sqlite3_column_int(stmt, 9);
        f.flag3 = sqlite3_column_int(stmt, 10);
        f.battery = sqlite3_column_int(stmt, 11);
        forms.append(f);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || fail();
}

QList<StoreFile::Item> StoreFile::items()
{
    QList<Item> list;
    // Reset first so callers can tell a failure from an empty list.
    lastCode = SQLITE_OK;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id, name, kind, position, active, unit, last_ms,"
                           " (SELECT max(key) & 4294967295 FROM readings"
                           "  WHERE key BETWEEN items.id << 32 AND (items.id << 32) + 4294967295)"
                           " FROM items ORDER BY position, id",
                           -1, &stmt, nullptr)
        != SQLITE_OK) {
        fail();
        return list;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Item item;
        item.id = sqlite3_column_int64(stmt, 0);
        item.name = columnText(stmt, 1);
        item.kind = sqlite3_column_int(stmt, 2);
        item.position = sqlite3_column_int(stmt, 3);
        item.active = sqlite3_column_int(stmt, 4) != 0;
        item.unit = columnText(stmt, 5);
        // The item's last time is the base for the time difference of its next reading.
        lastMs.insert(item.id, sqlite3_column_int64(stmt, 6));
        // The highest stored sequence plus one; an item with no readings gives 0.
        item.nextSeq = sqlite3_column_type(stmt, 7) == SQLITE_NULL ? 0 : sqlite3_column_int64(stmt, 7) + 1;
        list.append(item);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        fail();
    return list;
}

sqlite3_stmt *StoreFile::statement(Statement which)
{
    sqlite3_stmt *&stmt = statements[which];
    // Prepared on first use and kept until close().
    if (!stmt && sqlite3_prepare_v3(db, statementText[which], -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        fail();
        return nullptr;
    }
    // Every statement binds all its parameters: bound buffers are reused.
    sqlite3_reset(stmt);
    return stmt;
}

bool StoreFile::step(sqlite3_stmt *stmt)
{
    if (!stmt)
        return false;
    const int rc = sqlite3_step(stmt);
    // Reset at once so the statement holds no lock; SQLITE_ROW also counts as success, though only
    // the first row is seen.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW || fail();
}

bool StoreFile::begin()
{
    // Times changed in an earlier transaction were written by its commit.
    dirtyLast.clear();
    return exec("BEGIN");
}

bool StoreFile::commit()
{
    // last_ms is written once per changed item at commit rather than once per reading.
    for (auto it = dirtyLast.cbegin(); it != dirtyLast.cend(); ++it) {
        sqlite3_stmt *stmt = statement(SetLast);
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt, 1, it.key());
        sqlite3_bind_int64(stmt, 2, it.value());
        if (!step(stmt))
            return false;
    }
    // A failure above returns before this, leaving the changed times to be written by a later
    // commit.
    dirtyLast.clear();
    return exec("COMMIT");
}

void StoreFile::rollback()
{
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    dirtyLast.clear();
    // The times cached for the items may be ahead of the file now: read
    // them again.
    lastMs.clear();
    items();
    // The cached form index may be past the end of the forms read back.
    lastForm = -1;
    readForms();
}

bool StoreFile::addItem(qint64 id, const QString &name, int kind, int position)
{
    sqlite3_stmt *stmt = statement(AddItem);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    bindText(stmt, 2, name);
    sqlite3_bind_int(stmt, 3, kind);
    sqlite3_bind_int(stmt, 4, position);
    // The first timed reading's difference is then its full time since the epoch.
    lastMs.insert(id, 0);
    return step(stmt);
}

bool StoreFile::renameItem(qint64 id, const QString &name)
{
    sqlite3_stmt *stmt = statement(RenameItem);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    bindText(stmt, 2, name);
    return step(stmt);
}

bool StoreFile::removeItem(qint64 id)
{
    // Readings and gaps go before the item row; a failure stops at that step and returns false.
    for (Statement which : { RemoveReadings, RemoveGaps, RemoveItem }) {
        sqlite3_stmt *stmt = statement(which);
        if (!stmt)
            return false;
        sqlite3_bind_int64(stmt, 1, id);
        if (!step(stmt))
            return false;
    }
    lastMs.remove(id);
    dirtyLast.remove(id);
    return true;
}

bool StoreFile::setActive(qint64 id)
{
    sqlite3_stmt *stmt = statement(Deactivate);
    // Every item is made inactive first, so at most one stays active.
    if (!step(stmt) || !(stmt = statement(Activate)))
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    return step(stmt);
}

bool StoreFile::clearItem(qint64 id, const QString &unit)
{
    sqlite3_stmt *stmt = statement(RemoveReadings);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    if (!step(stmt) || !(stmt = statement(RemoveGaps)))
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    if (!step(stmt) || !(stmt = statement(ClearUnit)))
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    bindText(stmt, 2, unit);
    // With the base back at 0, the next reading's difference is its full time.
    lastMs.insert(id, 0);
    dirtyLast.remove(id);
    return step(stmt);
}

qint64 StoreFile::formId(const StoredReading &r)
{
    Form f;
    f.unitCode = r.unitCode;
    f.unit = r.unitText;
    f.function = r.function;
    f.band = r.band;
    f.status = r.status;
    f.battery = r.battery;
    f.stored = r.stored;
    f.maxHold = r.maxHold;
    f.flag1 = r.flag1;
    f.flag2 = r.flag2;
    f.flag3 = r.flag3;
    // Readings in a row nearly always share their form.
    if (lastForm >= 0 && forms.at(lastForm) == f)
        return lastForm + 1;
    const int found = forms.indexOf(f);
    if (found >= 0) {
        lastForm = found;
        return found + 1;
    }
    sqlite3_stmt *stmt = statement(AddForm);
    if (!stmt)
        return 0;
    // size + 1 keeps the ids dense, as readForms() requires.
    const qint64 id = forms.size() + 1;
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_int(stmt, 2, f.unitCode);
    bindText(stmt, 3, f.unit);
    bindText(stmt, 4, f.function);
    bindText(stmt, 5, f.band);
    sqlite3_bind_int(stmt, 6, f.status);
    sqlite3_bind_int(stmt, 7, f.stored);
    sqlite3_bind_int(stmt, 8, f.maxHold);
    sqlite3_bind_int(stmt, 9, f.flag1);
    sqlite3_bind_int(stmt, 10, f.flag2);
    sqlite3_bind_int(stmt, 11, f.flag3);
    sqlite3_bind_int(stmt, 12, f.battery);
    if (!step(stmt))
        return 0;
    forms.append(f);
    lastForm = forms.size() - 1;
    return id;
}

bool StoreFile::append(qint64 id, qint64 seq, const StoredReading &r)
{
    const qint64 form = formId(r);
    sqlite3_stmt *stmt = form ? statement(Append) : nullptr;
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_int64(stmt, 2, seq);
    sqlite3_bind_int64(stmt, 3, form);
    if (r.hasTime) {
        const qint64 previous = lastMs.value(id);
        // Previous time 1000 and this one 1250 store 250; an untimed reading stores null and
        // leaves the base unchanged.
        sqlite3_bind_int64(stmt, 4, r.msecs - previous);
        lastMs.insert(id, r.msecs);
        dirtyLast.insert(id, r.msecs);
    } else {
        sqlite3_bind_null(stmt, 4);
    }
    bindText(stmt, 5, r.text);
    // The value is left out where the text gives it back exactly.
    bool ok = false;
    const double parsed = r.text.toDouble(&ok);
    // A bitwise comparison: "1.50" giving 1.5 stores null, while text that does not parse, or
    // parses to a different bit pattern, keeps the value.
    if (!ok || std::memcmp(&parsed, &r.value, sizeof parsed) != 0)
        sqlite3_bind_double(stmt, 6, r.value);
    else
        sqlite3_bind_null(stmt, 6);
    sqlite3_bind_int(stmt, 7, r.record);
    return step(stmt);
}

bool StoreFile::addGap(qint64 id, qint64 seq)
{
    sqlite3_stmt *stmt = statement(AddGap);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    sqlite3_bind_int64(stmt, 2, seq);
    return step(stmt);
}

bool StoreFile::gaps(qint64 id, QVector<qint64> &out)
{
    sqlite3_stmt *stmt = statement(Gaps);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out.append(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || fail();
}

bool StoreFile::load(qint64 id, int max, qint64 &lastSeq, qint64 &lastTime, QList<DmmData *> &out, qint64 endSeq)
{
    sqlite3_stmt *stmt = statement(Load);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, id);
    // lastSeq and lastTime carry over between calls, so each page continues where the previous one
    // stopped.
    sqlite3_bind_int64(stmt, 2, lastSeq);
    sqlite3_bind_int(stmt, 3, max);
    // Sequences fill only the low 32 bits of a key, so the end is capped there.
    sqlite3_bind_int64(stmt, 4, qMin<qint64>(endSeq, 0xffffffff));
    out.reserve(out.size() + max);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const qint64 seq = sqlite3_column_int64(stmt, 0);
        const qint64 form = sqlite3_column_int64(stmt, 1);
        // Keys must rise and the form must exist, or the file is reported damaged.
        if (seq <= lastSeq || form < 1 || form > forms.size()) {
            sqlite3_reset(stmt);
            lastCode = SQLITE_CORRUPT;
            lastError = QStringLiteral("reading %1 of item %2 is not readable").arg(seq).arg(id);
            return false;
        }
        lastSeq = seq;
        const Form &f = forms.at(int(form - 1));
        auto *reading = new DmmData;
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
            // Summing the stored differences rebuilds the absolute times, starting from the
            // lastTime passed in.
            lastTime += sqlite3_column_int64(stmt, 2);
            reading->setDateTime(QDateTime::fromMSecsSinceEpoch(lastTime));
        }
        // The text is read as a blob so its raw bytes come back unchanged.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(stmt, 3));
        const int size = sqlite3_column_bytes(stmt, 3);
        const bool valueGiven = sqlite3_column_type(stmt, 4) != SQLITE_NULL;
        // Texts of up to seven bytes are their own key; the number is
        // parsed once per text.
        if (size <= 7 && texts.size() < 65536) {
            // The length sits in the top byte and the bytes below it, so "1" and "10" get
            // different keys; the cache stops growing at 65536 texts.
            quint64 key = quint64(size) << 56;
            for (int i = 0; i < size; ++i)
                key |= quint64(quint8(bytes[i])) << (8 * i);
            auto known = texts.find(key);
            if (known == texts.end()) {
                Text t;
                t.text = QString::fromUtf8(bytes, size);
                t.value = t.text.toDouble();
                known = texts.insert(key, t);
            }
            reading->appendValue(valueGiven ? sqlite3_column_double(stmt, 4) : known->value);
            reading->appendValueText(known->text);
        } else {
            const QString text = QString::fromUtf8(bytes, size);
            reading->appendValue(valueGiven ? sqlite3_column_double(stmt, 4) : text.toDouble());
            reading->appendValueText(text);
        }
        reading->setRecordNumber(sqlite3_column_int(stmt, 5));
        reading->setUnit(f.unitCode, f.unit);
        reading->setFunction(f.function);
        reading->setBand(f.band);
        reading->setStatus(f.status);
        reading->setBatteryLevel(f.battery);
        reading->setStored(f.stored);
        reading->setMaxHold(f.maxHold);
        reading->setFlag1(f.flag1);
        reading->setFlag2(f.flag2);
        reading->setFlag3(f.flag3);
        out.append(reading);
    }
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || fail();
}

QString StoreFile::moveAside(const QString &path, QString *error)
{
    // The damaged file is renamed beside itself with a time stamp; if that name is taken, -2, -3
    // and so on are added.
    const QString aside = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = aside;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = aside + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, target)) {
        if (error)
            *error = QFile(path).errorString();
        // On failure the empty string is returned, and the reason goes to `error` when one is
        // given.
        return QString();
    }
    // The journal files go with it, under the names SQLite looks for.
    for (const char *suffix : { "-wal", "-shm" }) {
        const QString journal = path + QLatin1String(suffix);
        if (QFileInfo::exists(journal) && !QFile::rename(journal, target + QLatin1String(suffix)))
            QFile::remove(journal);
    }
    return target;
}
