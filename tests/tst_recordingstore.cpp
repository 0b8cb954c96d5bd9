// The recordings file through RecordingStore, with a real SQLite file in a
// temporary folder: what goes in comes back field for field, item commands
// are kept, damaged and foreign files are moved aside, a second store on
// the folder stays off it, a full disk loses nothing, and an item's
// readings are let go of only when the file holds them. sqlite3(1) reads
// the file independently where the test looks inside.

#include "dmmdata.h"
#include "freshstore.h"
#include "itemdata.h"
#include "privatenamespace.h"
#include "recordingstore.h"
#include "storefile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <sys/mount.h>

// Each test opens a RecordingStore on a temporary folder through Rig, feeds it items and DmmData
// readings, then lets that Rig go out of scope and opens a fresh one whose restoreAll rebuilds the
// items purely from the file. Comparisons use describe strings, so any field lost on the way shows
// up as a string difference. Where the file itself is checked, testsupport::sqlite runs queries on
// it from outside the store. The DmmData pointer metatype lets a QList of readings be a data
// column of roundTrip.
Q_DECLARE_METATYPE(DmmData *)

namespace {

// Set in the environment of the child run, so fullDisk runs its body there instead of starting
// another run.
const char *const FullDiskVariable = "MD_STORE_FULLDISK_INSIDE";

// A reading with every field set.
DmmData *makeReading(qint64 ms, double value, const QString &text, int record = 0)
{
    // A negative ms leaves the reading without a time, which is how the tests make timeless
    // readings.
    auto *r = new DmmData;
    if (ms >= 0)
        r->setDateTime(QDateTime::fromMSecsSinceEpoch(ms));
    r->appendValue(value);
    r->appendValueText(text);
    r->setUnit(2, QStringLiteral("cm/s"));
    r->setFunction(QStringLiteral("Vrms"));
    r->setBand(QStringLiteral("10-1kHz"));
    r->setRecordNumber(record);
    r->setBatteryLevel(3);
    return r;
}

// Every field a view, the chart or an export can show.
QString describe(const DmmData &r)
{
    const double v = r.value(0);
    // The time spec is included so a restored time must come back in the same spec, not only the
    // same instant. The signbit marker makes -0.0 and 0.0 give different strings whatever
    // QString::number prints for them.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15|%16")
        .arg(r.dateTime().isValid() ? QString::number(r.dateTime().toMSecsSinceEpoch()) : QStringLiteral("-"))
        .arg(r.dateTime().timeSpec())
        .arg(QString::number(v, 'g', 17) + (std::signbit(v) ? QStringLiteral("(neg)") : QString()))
        .arg(r.valueText(0))
        .arg(r.unit().code)
        .arg(r.unit().text, r.function(), r.band())
        .arg(r.status())
        .arg(r.isStored())
        .arg(r.recordNumber())
        .arg(r.isMaxHold())
        .arg(r.isFlag1())
        .arg(r.isFlag2())
        .arg(r.isFlag3())
        .arg(r.batteryLevel());
}


// A store open on a folder, with its messages kept.
struct Rig
{
    // The store is declared before the spy and the spy before state, so the spy exists before open
    // runs in the body and catches messages sent while opening.
    explicit Rig(const QString &folder)
        : messages(&store, &RecordingStore::message)
    {
        state = store.open(folder);
    }
    // Adopts every stored item into a new ItemData and loads all readings.
    QList<ItemData *> restoreAll(std::vector<std::unique_ptr<ItemData>> &owner)
    {
        // Items are created in storedItems order, so callers can index the result the same way as
        // storedItems.
        QList<ItemData *> list;
        for (const StoreFile::Item &s : store.storedItems()) {
            // The ItemData objects go into the caller's owner vector, so they stay alive after
            // this call returns.
            owner.push_back(std::make_unique<ItemData>(s.name, ItemData::DataType(s.kind)));
            ItemData *item = owner.back().get();
            item->setUnit(s.unit);
            store.adopt(item, s);
            list << item;
        }
        // One load call for every item; each item is then waited on separately. An empty list
        // after up to 20 s per item makes the callers' size checks fail instead of hanging.
        store.load(list);
        for (ItemData *item : list)
            if (!QTest::qWaitFor([&] { return !store.isLoading(item); }, 20000))
                return {};
        return list;
    }
    RecordingStore store;
    QSignalSpy messages;
    RecordingStore::State state;
};

// Asks until the store lets go of the item's readings (once the writer has
// committed them); false when it never does.
bool unloaded(RecordingStore &store, ItemData &item)
{
    // unload is retried until it returns true. It returns false while the writer has not yet
    // committed the readings, so a single call right after appending would normally fail.
    return QTest::qWaitFor([&] { return store.unload(&item); }, 10000);
}

} // namespace

class TestRecordingStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt's test mode moves standard locations to test-only paths, so a run does not touch the
        // user's real folders.
        QStandardPaths::setTestModeEnabled(true);
        // testsupport::sqlite relies on the sqlite3 program, so every test that looks inside the
        // file needs it on the PATH.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(), "sqlite3(1) is needed");
    }

    void roundTrip_data();
    void roundTrip();
    void itemCommands();
    void manyReadingsInOrder();
    void gapsKept();
    void versionOneFileMigrated();
    void unloadAndReadBack();
    void recordedWhileLoadingFollowsRestored();
    void damagedFile_data();
    void damagedFile();
    void secondStoreStaysOff();
    void newerFileLeftAlone();
    void fullDisk();
};

void TestRecordingStore::roundTrip_data()
{
    QTest::addColumn<QList<DmmData *>>("readings");
    // The base time is a millisecond before 02:00 local time, so t + 1 falls on 02:00:00.000 and
    // millisecond precision across that boundary is tested.
    const qint64 t = QDateTime(QDate(2024, 3, 31), QTime(1, 59, 59, 999)).toMSecsSinceEpoch();
    auto plain = [&] { return makeReading(t, 1.23, QStringLiteral(" 1.23")); };
    QTest::newRow("plain") << QList<DmmData *> { plain() };
    // Readings go forward by a millisecond, back an hour, have no time at all, and jump more than
    // a day; the restore must keep file order, not sort by time.
    QList<DmmData *> times { makeReading(t, 1, QStringLiteral("1")), makeReading(t + 1, 2, QStringLiteral("2")),
                             makeReading(t - 3600000, 3, QStringLiteral("3")), makeReading(-1, 4, QStringLiteral("4")),
                             makeReading(t + 86400001, 5, QStringLiteral("5")) };
    QTest::newRow("times: ms, backwards, none") << times;
    // OL and -0.00 carry a value that the text does not parse to, non-ASCII characters test text
    // encoding, and the last reading has an empty text.
    QList<DmmData *> values { makeReading(t, 0.0, QStringLiteral("OL")), makeReading(t, -0.0, QStringLiteral("-0.00")),
                              makeReading(t, 1.0 / 3, QStringLiteral("0.33")),
                              makeReading(t, 12.5, QStringLiteral("12.50")),
                              makeReading(t, 7, QStringLiteral("\u00b5 7\u00e9")), makeReading(t, 8, QString()) };
    QTest::newRow("values and texts") << values;
    DmmData *flagged = plain();
    flagged->setStatus(DmmData::OverRange);
    flagged->setStored(true);
    flagged->setRecordNumber(4711);
    flagged->setMaxHold(true);
    flagged->setFlag1(true);
    flagged->setFlag3(true);
    flagged->setBatteryLevel(0);
    DmmData *other = plain();
    other->setUnit(4, QStringLiteral("mm"));
    other->setFunction(QStringLiteral("Dp-p"));
    other->setBand(QStringLiteral("10-500Hz"));
    other->setStatus(DmmData::UnderRange);
    other->setFlag2(true);
    // setStored(true) was just called, so the last entry is another plain reading; roundTrip
    // removes a null entry if one is ever present.
    QTest::newRow("flags and forms") << QList<DmmData *> { flagged, other, plain(), flagged->isStored() ? plain() : nullptr };
}

void TestRecordingStore::roundTrip()
{
    QFETCH(QList<DmmData *>, readings);
    // Null entries are dropped before the expected strings are built, so neither side depends on
    // them.
    readings.removeAll(nullptr);
    QStringList expected;
    for (const DmmData *r : qAsConst(readings))
        expected << describe(*r);

    QTemporaryDir dir;
    {
        Rig rig(dir.path());
        QCOMPARE(rig.state, RecordingStore::Writing);
        QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.value(0).value(0).toString()));
        ItemData item(QStringLiteral("Pump A"), ItemData::LiveMeasure);
        rig.store.addItem(&item, 1);
        // Clearing sets the item's unit to cm/s, which the restored item must report.
        rig.store.clearItem(&item, QStringLiteral("cm/s"));
        rig.store.setActive(&item);
        for (DmmData *r : qAsConst(readings))
            rig.store.append(&item, r);
        // The readings are freed here, and the second Rig reads only from the file, so the
        // comparison cannot be fed by objects kept in memory.
        qDeleteAll(readings);
    }
    Rig again(dir.path());
    std::vector<std::unique_ptr<ItemData>> owner;
    const QList<ItemData *> items = again.restoreAll(owner);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)->name(), QStringLiteral("Pump A"));
    QCOMPARE(items.at(0)->unit(), QStringLiteral("cm/s"));
    QVERIFY(again.store.storedItems().at(0).active);
    QStringList restored;
    for (const DmmData *r : items.at(0)->readings())
        restored << describe(*r);
    QCOMPARE(restored, expected);
    QCOMPARE(testsupport::sqlite(again.store.filePath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

void TestRecordingStore::itemCommands()
{
    QTemporaryDir dir;
    {
        Rig rig(dir.path());
        // Each item gets three readings; ms 0 counts as a valid time because makeReading only
        // drops negative times.
        ItemData a(QStringLiteral("A"), ItemData::LiveMeasure), b(QStringLiteral("B"), ItemData::LiveMeasure),
            c(QStringLiteral("C"), ItemData::LiveMeasure);
        for (ItemData *item : { &a, &b, &c }) {
            rig.store.addItem(item, 1);
            for (int i = 0; i < 3; ++i) {
                std::unique_ptr<DmmData> r(makeReading(1000 * i, i, QString::number(i)));
                rig.store.append(item, r.get());
            }
        }
        b.setName(QStringLiteral("B renamed"));
        rig.store.renameItem(&b);
        rig.store.removeItem(&a);
        rig.store.setActive(&c);
        // A change of unit empties an item.
        rig.store.clearItem(&c, QStringLiteral("mm"));
        std::unique_ptr<DmmData> r(makeReading(5, 9, QStringLiteral("9")));
        rig.store.append(&c, r.get());
    }
    Rig again(dir.path());
    std::vector<std::unique_ptr<ItemData>> owner;
    const QList<ItemData *> items = again.restoreAll(owner);
    QStringList seen;
    for (int i = 0; i < items.size(); ++i)
        seen << QStringLiteral("%1 %2 %3 %4").arg(items[i]->name(), items[i]->unit())
                    .arg(items[i]->readingCount()).arg(again.store.storedItems().at(i).active);
    // A is gone, B keeps its three readings with an empty unit (hence the double space) and is
    // inactive, and C has unit mm, one reading and the active flag.
    QCOMPARE(seen, QStringList({ "B renamed  3 0", "C mm 1 1" }));
    // 3 for B plus 1 for C: the rows of the removed item and the cleared readings are gone from
    // the table too, not only hidden.
    QCOMPARE(testsupport::sqlite(again.store.filePath(), QStringLiteral("SELECT count(*) FROM readings")), QStringLiteral("4"));
}

void TestRecordingStore::manyReadingsInOrder()
{
    // Many slices of the loader: every reading comes back in its place
    // with its own time, also across readings without a time and a clock
    // set back.
    QTemporaryDir dir;
    const int count = 200000;
    // Indices 49999, 99999, 149999 and 199999 have no time. From 120000 on the clock is an hour
    // behind. For example, i = 119999 gives 1700000000000 + 1199990 = 1700001199990, while i =
    // 120000 gives 1700001200000 − 3600000 = 1699997600000, which is earlier.
    auto timeOf = [](int i) -> qint64 {
        if (i % 50000 == 49999)
            return -1;
        return 1700000000000 + 10 * qint64(i) - (i >= 120000 ? 3600000 : 0);
    };
    {
        Rig rig(dir.path());
        ItemData item(QStringLiteral("Long"), ItemData::LiveMeasure);
        rig.store.addItem(&item, 1);
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<DmmData> r(makeReading(timeOf(i), i * 0.01, QString::number(i * 0.01, 'f', 2)));
            rig.store.append(&item, r.get());
        }
        // Waiting until everything has been written through, before the scope closes the store,
        // checks that the 200000 appends reach the file without relying on close alone.
        rig.store.commit();
        QTRY_VERIFY_WITH_TIMEOUT(rig.store.isWrittenThrough(), 60000);
    }
    Rig again(dir.path());
    std::vector<std::unique_ptr<ItemData>> owner;
    const QList<ItemData *> items = again.restoreAll(owner);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)->readingCount(), count);
    for (int i = 0; i < count; ++i) {
        const DmmData *r = items.at(0)->reading(i);
        const qint64 ms = r->dateTime().isValid() ? r->dateTime().toMSecsSinceEpoch() : -1;
        // A loop with QFAIL reports only the first wrong reading, instead of 200000 separate
        // comparisons.
        if (ms != timeOf(i) || r->valueText(0) != QString::number(i * 0.01, 'f', 2))
            QFAIL(qPrintable(QStringLiteral("reading %1: %2 at %3").arg(i).arg(r->valueText(0)).arg(ms)));
    }
    // 200000 rows with seq 0 to 199999 and the largest value 199999 × 0.01 = 1999.99 show that
    // nothing was dropped or duplicated.
    QCOMPARE(testsupport::sqlite(again.store.filePath(),
                    QStringLiteral("SELECT count(*), max(seq), max(value) FROM reading_list WHERE item = 'Long'")),
             QStringLiteral("200000|199999|1999.99"));
}

void TestRecordingStore::recordedWhileLoadingFollowsRestored()
{
    // Readings recorded into an item whose stored readings are still coming
    // back follow them in memory, as they do in the file.
    QTemporaryDir dir;
    const int stored = 60000;
    {
        Rig rig(dir.path());
        ItemData item(QStringLiteral("Busy"), ItemData::LiveMeasure);
        rig.store.addItem(&item, 1);
        for (int i = 0; i < stored; ++i) {
            std::unique_ptr<DmmData> r(makeReading(1700000000000 + i, i, QString::number(i)));
            rig.store.append(&item, r.get());
        }
    }
    QStringList inMemory;
    {
        Rig rig(dir.path());
        const StoreFile::Item s = rig.store.storedItems().value(0);
        ItemData item(s.name, ItemData::LiveMeasure);
        // The stored item is adopted and loading is started by hand, so the live readings below
        // are appended while the load is still under way.
        rig.store.adopt(&item, s);
        rig.store.load({ &item });
        QVERIFY(rig.store.isLoading(&item));
        for (int i = 0; i < 3; ++i) {
            // As recording does: into the item, then to the store.
            DmmData *r = makeReading(1800000000000 + i, -i, QStringLiteral("live %1").arg(i));
            // The meter was away before the second one.
            if (i == 1)
                item.markGap();
            item.appendReading(r);
            rig.store.append(&item, r);
            // Returning to the event loop between appends lets the loader run in between, so the
            // live readings mix with slices still being loaded.
            QTest::qWait(1);
        }
        QVERIFY(QTest::qWaitFor([&] { return !rig.store.isLoading(&item); }, 20000));
        QCOMPARE(item.readingCount(), stored + 3);
        for (const DmmData *r : item.readings())
            inMemory << r->valueText(0);
        // The live readings must sit after the last stored one (text "59999"), not among the
        // loaded readings.
        QCOMPARE(inMemory.mid(stored - 1), QStringList({ QString::number(stored - 1), "live 0", "live 1", "live 2" }));
        // The gap was marked before the second live reading, whose index is stored + 1 = 60001, so
        // the gap must keep that index after the restored readings are put in front of it.
        QCOMPARE(item.gaps(), QVector<int>({ stored + 1 }));
    }
    Rig again(dir.path());
    std::vector<std::unique_ptr<ItemData>> owner;
    const QList<ItemData *> items = again.restoreAll(owner);
    QStringList inFile;
    for (const DmmData *r : items.value(0)->readings())
        inFile << r->valueText(0);
    // The file, read back in a third session, must have the same order as memory had in the
    // second.
    QCOMPARE(inFile, inMemory);
}

void TestRecordingStore::gapsKept()
{
    // Gaps in more than one slice of the loader, on the slices' border too;
    // those of a removed or emptied item go with its readings.
    QTemporaryDir dir;
    // Index LoadSlice is the first reading of the second slice, so a gap there tests the border
    // between slices; LoadSlice + 5 lies inside the second slice.
    const QVector<int> gaps { 3, StoreWriter::LoadSlice, StoreWriter::LoadSlice + 5 };
    const int count = StoreWriter::LoadSlice + 10;
    {
        Rig rig(dir.path());
        ItemData kept(QStringLiteral("Kept"), ItemData::LiveMeasure);
        ItemData removed(QStringLiteral("Removed"), ItemData::LiveMeasure);
        ItemData cleared(QStringLiteral("Cleared"), ItemData::LiveMeasure);
        for (ItemData *item : { &kept, &removed, &cleared }) {
            rig.store.addItem(item, 1);
            for (int i = 0; i < (item == &kept ? count : 10); ++i) {
                // The two short items also get a gap at 3, which must be dropped with their
                // readings.
                if (gaps.contains(i))
                    item->markGap();
                DmmData *r = makeReading(10 * i, i, QString::number(i));
                item->appendReading(r);
                rig.store.append(item, r);
            }
        }
        QCOMPARE(kept.gaps(), gaps);
        rig.store.removeItem(&removed);
        rig.store.clearItem(&cleared, QStringLiteral("mm"));
        // Closing first makes every write visible before sqlite3 reads the gaps table directly.
        rig.store.close();
        QStringList rows;
        for (int gap : gaps)
            rows << QStringLiteral("Kept|%1").arg(gap);
        // Only Kept's three gaps may remain, in seq order, one row per line as sqlite3 prints
        // them.
        QCOMPARE(testsupport::sqlite(dir.filePath(QStringLiteral("recordings.sqlite")),
                                     QStringLiteral("SELECT i.name, g.seq FROM gaps g JOIN items i ON i.id = g.item"
                                                    " ORDER BY g.seq")),
                 rows.join('\n'));
    }
    Rig again(dir.path());
    std::vector<std::unique_ptr<ItemData>> owner;
    const QList<ItemData *> items = again.restoreAll(owner);
    // Removed is gone and Cleared is still there as the second item, but empty and without gaps.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->readingCount(), count);
    QCOMPARE(items.at(0)->gaps(), gaps);
    QVERIFY(items.at(1)->gaps().isEmpty());
}

void TestRecordingStore::versionOneFileMigrated()
{
    // A file of the first release, written here as that release made it:
    // it opens in place with nothing lost and keeps gaps from then on.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recordings.sqlite"));
    // Keys hold the item id in the upper 32 bits and the sequence in the lower ones, so 8589934592
    // is item 2, seq 0. dt holds differences summed along the key, so the three times are
    // 1700000000000, 1700000001000 and 1700000002000. A NULL value is taken from the text, which
    // is why the OL row carries 9.5 itself.
    const char *const versionOne = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind INTEGER NOT NULL, position INTEGER NOT NULL,
    active INTEGER NOT NULL DEFAULT 0, unit TEXT NOT NULL DEFAULT '', last_ms INTEGER NOT NULL DEFAULT 0);
CREATE TABLE forms(id INTEGER PRIMARY KEY, unit_code INTEGER NOT NULL, unit TEXT NOT NULL, function TEXT NOT NULL,
    band TEXT NOT NULL, status INTEGER NOT NULL, stored INTEGER NOT NULL, max_hold INTEGER NOT NULL,
    flag1 INTEGER NOT NULL, flag2 INTEGER NOT NULL, flag3 INTEGER NOT NULL, battery INTEGER NOT NULL);
CREATE TABLE readings(key INTEGER PRIMARY KEY, form INTEGER NOT NULL, dt INTEGER, text TEXT NOT NULL, value REAL,
    record INTEGER NOT NULL);
CREATE VIEW reading_list AS
    SELECT i.name AS item, r.key & 4294967295 AS seq,
           strftime('%Y-%m-%d %H:%M:%f', sum(r.dt) OVER (PARTITION BY r.key >> 32 ORDER BY r.key) / 1000.0,
                    'unixepoch', 'localtime') AS time,
           f.function, r.text, coalesce(r.value, CAST(r.text AS REAL)) AS value,
           f.unit, f.band, r.record
    FROM readings r JOIN items i ON i.id = r.key >> 32 JOIN forms f ON f.id = r.form;
PRAGMA application_id=1296323147;
PRAGMA user_version=1;
INSERT INTO items VALUES(1, 'Store Data', 3, 0, 0, '', 0), (2, 'Old', 1, 1, 1, 'cm/s', 1700000002000);
INSERT INTO forms VALUES(1, 2, 'cm/s', 'Vrms', '10-1kHz', 0, 0, 0, 0, 0, 0, 3);
INSERT INTO readings VALUES(8589934592, 1, 1700000000000, ' 1.50', NULL, 0), (8589934593, 1, 1000, ' 2.50', NULL, 0),
    (8589934594, 1, 1000, 'OL', 9.5, 0);
)sql";
    QCOMPARE(testsupport::sqlite(path, QString::fromLatin1(versionOne)), QStringLiteral("wal"));
    // The view's output before the store opens the file is the standard for the rows after
    // migration.
    const QString oldList = testsupport::sqlite(path, QStringLiteral("SELECT * FROM reading_list"));
    {
        Rig rig(dir.path());
        QCOMPARE(rig.state, RecordingStore::Writing);
        QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.value(0).value(0).toString()));
        std::vector<std::unique_ptr<ItemData>> owner;
        const QList<ItemData *> items = rig.restoreAll(owner);
        QCOMPARE(items.size(), 2);
        // Store Data holds position 0, so Old is the second item restored.
        ItemData *old = items.at(1);
        QCOMPARE(old->name(), QStringLiteral("Old"));
        QCOMPARE(old->unit(), QStringLiteral("cm/s"));
        QCOMPARE(old->readingCount(), 3);
        QCOMPARE(old->reading(2)->valueText(0), QStringLiteral("OL"));
        QCOMPARE(old->reading(2)->value(0), 9.5);
        // 1700000000000 + 1000 + 1000: the summed differences give the third reading's time.
        QCOMPARE(old->reading(2)->dateTime().toMSecsSinceEpoch(), Q_INT64_C(1700000002000));
        old->markGap();
        DmmData *r = makeReading(1700000009000, 4, QStringLiteral("4"));
        old->appendReading(r);
        rig.store.append(old, r);
    }
    // After the migration the version is 2 and the first three rows look as they did before; seq <
    // 3 leaves out the reading added in this session.
    QCOMPARE(testsupport::sqlite(path, QStringLiteral("PRAGMA user_version; PRAGMA integrity_check;"
                                                      " SELECT * FROM reading_list WHERE seq < 3")),
             QStringLiteral("2\nok\n") + oldList);
    Rig again(dir.path());
    std::vector<std::unique_ptr<ItemData>> owner;
    const QList<ItemData *> items = again.restoreAll(owner);
    QCOMPARE(items.at(1)->readingCount(), 4);
    // The gap before the fourth reading (index 3) survives reopening, so gaps are now stored for a
    // migrated file.
    QCOMPARE(items.at(1)->gaps(), QVector<int> { 3 });
}

void TestRecordingStore::unloadAndReadBack()
{
    // More than a slice of the loader, with gaps: let go of only once in
    // the file, and read back equal.
    QTemporaryDir dir;
    Rig rig(dir.path());
    ItemData item(QStringLiteral("Long"), ItemData::LiveMeasure);
    rig.store.addItem(&item, 1);
    const int count = 20000;
    QStringList before;
    // Each reading is recorded into the item and the store, and its description is added to
    // before, so before always covers every reading recorded so far.
    auto record = [&](int i) {
        DmmData *r = makeReading(1700000000000 + 10 * i, i * 0.01, QString::number(i * 0.01, 'f', 2), i);
        item.appendReading(r);
        rig.store.append(&item, r);
        before << describe(*r);
    };
    for (int i = 0; i < count; ++i) {
        if (i == 5000 || i == 17000)
            item.markGap();
        record(i);
    }
    const QVector<int> gaps = item.gaps();
    // The readings are still only queued right after recording, so they must not be dropped yet.
    QVERIFY(!rig.store.unload(&item));   // queued, not committed yet
    QCOMPARE(item.readingCount(), count);
    QVERIFY(unloaded(rig.store, item));
    QVERIFY(rig.store.isUnloaded(&item));
    QCOMPARE(item.readingCount(), 0);
    // Once let go of, the item holds no readings in memory, while heldCount still gives the 20000
    // it stands for.
    QCOMPARE(item.heldCount(), count);

    // readBack checks that unload is refused during loading and that loadingFinished comes exactly
    // once before the item counts as loaded again.
    auto readBack = [&] {
        QSignalSpy finished(&rig.store, &RecordingStore::loadingFinished);
        rig.store.load({ &item });
        QVERIFY(rig.store.isLoading(&item));
        QVERIFY(!rig.store.unload(&item));   // never while loading
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!rig.store.isUnloaded(&item));
    };
    readBack();
    auto described = [&] {
        QStringList after;
        for (const DmmData *r : item.readings())
            after << describe(*r);
        return after;
    };
    QCOMPARE(described(), before);
    QCOMPARE(item.gaps(), gaps);
    QCOMPARE(item.awayCount(), 0);

    // Recorded after the read back: in the file too, behind the rest.
    record(count);
    QVERIFY(unloaded(rig.store, item));
    readBack();
    QCOMPARE(described(), before);
}

void TestRecordingStore::damagedFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated") << "truncate";
    QTest::newRow("random bytes") << "random";
    QTest::newRow("another program's database") << "foreign";
    QTest::newRow("pages overwritten") << "scribble";
}

void TestRecordingStore::damagedFile()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recordings.sqlite"));
    {
        Rig rig(dir.path());
        ItemData item(QStringLiteral("Kept"), ItemData::LiveMeasure);
        rig.store.addItem(&item, 1);
        for (int i = 0; i < 20000; ++i) {
            std::unique_ptr<DmmData> r(makeReading(10 * i, i, QString::number(i)));
            rig.store.append(&item, r.get());
        }
    }
    // An empty or missing -wal file shows that everything was copied into the main file at close,
    // so damaging the main file damages all the data.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")) || QFile(path + QStringLiteral("-wal")).size() == 0);
    QFile file(path);
    if (damage == QLatin1String("foreign")) {
        QVERIFY(file.remove());
        // sqlite3 creates a valid database with a different schema in its place; such a script
        // prints nothing.
        QCOMPARE(testsupport::sqlite(path, QStringLiteral("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');")),
                 QString());
    } else if (damage == QLatin1String("truncate")) {
        QVERIFY(file.resize(file.size() / 2));
    } else {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes(int(damage == QLatin1String("random") ? file.size() : 4096 * 8), '\0');
        // A fixed seed makes the random damage the same on every run.
        QRandomGenerator gen(7);
        for (char &b : bytes)
            b = char(gen.generate());
        // Random bytes throughout, or pages overwritten behind the schema.
        file.seek(damage == QLatin1String("random") ? 0 : 4096 * 3);
        file.write(bytes);
        file.close();
    }
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // The damaged bytes are kept so the copy moved aside can be compared byte for byte.
    const QByteArray before = original.readAll();
    original.close();

    Rig rig(dir.path());
    QCOMPARE(rig.state, RecordingStore::Writing);
    std::vector<std::unique_ptr<ItemData>> owner;
    // Some damage only shows once readings are read back, so restoring is part of what is being
    // tested, not just setup.
    rig.restoreAll(owner);
    // Found at opening or while reading back: either way moved aside and
    // the user told where.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.messages.isEmpty(), 10000);
    const QStringList aside = QDir(dir.path()).entryList({ QStringLiteral("recordings.sqlite.damaged-*") });
    QVERIFY2(aside.size() >= 1, qPrintable(QDir(dir.path()).entryList().join(' ')));
    // The entry whose name ends in a digit is taken as the moved file, leaving out any other
    // entries that match the pattern.
    const QString asidePath = dir.filePath(aside.filter(QRegularExpression(QStringLiteral("\\d$"))).value(0));
    QVERIFY(rig.messages.at(0).at(0).toString().contains(QDir::toNativeSeparators(asidePath)));
    QFile moved(asidePath);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), before);

    // The fresh store works and keeps what this session holds.
    ItemData item(QStringLiteral("After"), ItemData::LiveMeasure);
    rig.store.addItem(&item, 1);
    std::unique_ptr<DmmData> r(makeReading(1, 1, QStringLiteral("1")));
    rig.store.append(&item, r.get());
    rig.store.close();
    // A fresh, intact file stands at the usual path; the newest item of kind 1 is After, with its
    // single reading.
    QCOMPARE(testsupport::sqlite(path, QStringLiteral("PRAGMA integrity_check; SELECT name FROM items WHERE kind = 1 ORDER BY id "
                                         "DESC LIMIT 1; SELECT count(*) FROM reading_list WHERE item = 'After'")),
             QStringLiteral("ok\nAfter\n1"));
}

void TestRecordingStore::secondStoreStaysOff()
{
    QTemporaryDir dir;
    Rig first(dir.path());
    QCOMPARE(first.state, RecordingStore::Writing);
    Rig second(dir.path());
    // The second store finds the folder taken and works in memory, with one message naming the
    // folder.
    QCOMPARE(second.state, RecordingStore::InMemory);
    QCOMPARE(second.messages.size(), 1);
    QVERIFY(second.messages.at(0).at(0).toString().contains(QDir::toNativeSeparators(dir.path())));
    ItemData item(QStringLiteral("Second"), ItemData::LiveMeasure);
    second.store.addItem(&item, 1);
    // Its readings are in memory alone: never let go of.
    DmmData *r = makeReading(1, 1, QStringLiteral("1"));
    item.appendReading(r);
    second.store.append(&item, r);
    // The wait gives a writer time to act; readings that never reach a file must still not be let
    // go of.
    QTest::qWait(700);
    QVERIFY(!second.store.unload(&item));
    QCOMPARE(item.readingCount(), 1);
    second.store.close();
    first.store.close();
    // Nothing of the second store ended up in the first store's file.
    QCOMPARE(testsupport::sqlite(dir.filePath(QStringLiteral("recordings.sqlite")),
                    QStringLiteral("SELECT count(*) FROM items WHERE name = 'Second'")),
             QStringLiteral("0"));
    // Once the first is gone, the folder is free again.
    Rig third(dir.path());
    QCOMPARE(third.state, RecordingStore::Writing);
}

void TestRecordingStore::newerFileLeftAlone()
{
    QTemporaryDir dir;
    { Rig rig(dir.path()); }
    const QString path = dir.filePath(QStringLiteral("recordings.sqlite"));
    QCOMPARE(testsupport::sqlite(path, QStringLiteral("PRAGMA user_version = 99")), QString());
    Rig rig(dir.path());
    // A newer version number makes the store stay in memory with one message; the version and the
    // file remain unchanged, and nothing is moved aside as damaged.
    QCOMPARE(rig.state, RecordingStore::InMemory);
    QCOMPARE(rig.messages.size(), 1);
    QCOMPARE(testsupport::sqlite(path, QStringLiteral("PRAGMA user_version")), QStringLiteral("99"));
    QVERIFY(QDir(dir.path()).entryList({ QStringLiteral("*.damaged-*") }).isEmpty());
}

void TestRecordingStore::fullDisk()
{
    // Outside the child run, privatenamespace::rerun runs this test again with FullDiskVariable
    // set, and its outcome (skipped, passed or failed) is reported here.
    if (!qEnvironmentVariableIsSet(FullDiskVariable)) {
        const privatenamespace::Run run =
            privatenamespace::rerun(FullDiskVariable, QStringLiteral("TestRecordingStore"), QStringLiteral("fullDisk"));
        if (run.outcome == privatenamespace::Skipped)
            QSKIP(qPrintable(run.message));
        QVERIFY2(run.outcome == privatenamespace::Passed, qPrintable(run.message));
        return;
    }
    // Inside a private mount namespace: a tiny file system of our own.
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // A 160 KiB tmpfs over the temporary folder makes the disk fill up quickly; without the rights
    // to mount one the test is skipped.
    if (mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=160k") != 0)
        QSKIP("cannot mount a tmpfs in the private mount namespace");

    Rig rig(dir.path());
    QCOMPARE(rig.state, RecordingStore::Writing);
    // An item in the file before the disk fills.
    ItemData small(QStringLiteral("Small"), ItemData::LiveMeasure);
    rig.store.addItem(&small, 1);
    for (int i = 0; i < 10; ++i) {
        DmmData *r = makeReading(10 * i, i, QString::number(i));
        small.appendReading(r);
        rig.store.append(&small, r);
    }
    rig.store.commit();
    // The ten Small readings are confirmed in the file before the disk fills.
    QTRY_COMPARE(testsupport::sqlite(dir.filePath(QStringLiteral("recordings.sqlite")),
                                     QStringLiteral("SELECT count(*) FROM reading_list WHERE item = 'Small'")),
                 QStringLiteral("10"));
    ItemData item(QStringLiteral("Big"), ItemData::LiveMeasure);
    rig.store.addItem(&item, 2);
    int appended = 0;
    // Far more than fits: the writes fail, recording goes on in memory.
    for (; appended < 30000; ++appended) {
        DmmData *r = makeReading(10 * appended, appended, QString::number(appended));
        item.appendReading(r);
        rig.store.append(&item, r);
        // A short pause every 500 readings lets the writer run while recording goes on, so writes
        // fail mid-recording, not only at the end.
        if (appended % 500 == 0)
            QTest::qWait(5);
    }
    rig.store.commit();
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages.size(), 1, 10000);
    QVERIFY(rig.messages.at(0).at(0).toString().contains(QStringLiteral("cannot be saved")));
    QTest::qWait(2500);
    // During 2.5 s more of failed retries there is still only the one message.
    QCOMPARE(rig.messages.size(), 1); // told once, not at every retry
    // While writing fails nothing is let go of, not even what was saved.
    QVERIFY(!rig.store.unload(&small));
    QVERIFY(!rig.store.unload(&item));
    QCOMPARE(small.readingCount(), 10);

    // Room again: writing resumes and nothing is missing.
    QVERIFY(mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT, "size=16m") == 0);
    // A second message is expected when writing resumes.
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages.size(), 2, 10000);
    QVERIFY(unloaded(rig.store, small));
    rig.store.close();
    // All 30000 Big readings, seq 0 to 29999, reached an intact file once room was back.
    QCOMPARE(testsupport::sqlite(dir.filePath(QStringLiteral("recordings.sqlite")),
                    QStringLiteral("PRAGMA integrity_check; SELECT count(*), max(seq) FROM reading_list WHERE item = 'Big'")),
             QStringLiteral("ok\n30000|29999"));
    umount(mountPoint.constData());
}

QTEST_MAIN(TestRecordingStore)
#include "tst_recordingstore.moc"
