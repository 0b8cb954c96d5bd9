/*
 * Qt Test suite that drives a RecordingSession, an ItemTree and a StoredDownload directly with
 * hand-built DmmData readings. Each test gets a fresh meter, tree and session from init, with a
 * live item "Measure1" already active, and cleanup deletes them afterwards. The tests check when
 * readings are kept, how the sample limit and skip-repeat combine, how a change of unit continues
 * in a new item, how RecordingFeed groups view updates, and how the tree names, activates, renames
 * and removes items. A warning guard installed once for the whole run makes a Qt warning fail the
 * test.
 */
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "itemtree.h"
#include "mydmm.h"
#include "recordingfeed.h"
#include "recordingsession.h"
#include "storeddownload.h"
#include "testsupport.h"
#include "tvitemmodel.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

// The recording rules and the item tree without a window or a port: the
// session is fed readings as the connection would hand them over.
class TestRecordingSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingRecordedUntilStart();
    void startRefusedForStoreData();
    void limitAndSkipRepeat_data();
    void limitAndSkipRepeat();
    void skipRepeatSpansItems();
    void unitChangeGoesOnInANewItem_data();
    void unitChangeGoesOnInANewItem();
    void readingsInTheFileAloneCount();
    void panelFollowsEveryReadingWhileRecording();
    void viewsTakeReadingsOnLaterReadingsTurns();

    void namesAndActivation();
    void deletingTheActiveItemLeavesNone();
    void storedBatchesReplaceTheStore();

private:
    // Builds one reading whose number is parsed from text and whose unit defaults to code 2,
    // "cm/s"; the tests hand it straight to takeReading, which deletes readings it does not keep,
    // as nothingRecordedUntilStart shows.
    static DmmData *reading(const QString &text, int unitCode = 2, const QString &unit = QStringLiteral("cm/s"));
    // Lists the first value text of each reading in item order, so results compare directly
    // against the strings fed in.
    QStringList recordedTexts(const ItemData *item) const;

    // Owned by the test and rebuilt by init for every test function.
    MyDmm *meter = nullptr;
    ItemTree *tree = nullptr;
    RecordingSession *session = nullptr;
};

void TestRecordingSession::initTestCase()
{
    testsupport::installWarningGuard(testsupport::WarningMode::FailAtOnce);
    // Registration lets QSignalSpy store signal arguments of these pointer types and lets
    // value<ItemData *>() read them back.
    qRegisterMetaType<ItemData *>();
    qRegisterMetaType<DmmData *>();
}

void TestRecordingSession::init()
{
    meter = new MyDmm;
    tree = new ItemTree;
    // The tester is parented to the tree, so it is destroyed with it; it checks every change the
    // tree's model makes during the test and reports through QtTest.
    new QAbstractItemModelTester(tree->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, tree);
    // Every test starts with exactly this live item active; if activation failed, init would abort
    // the test.
    QVERIFY(tree->activate(tree->newItem(QStringLiteral("Measure1"))));
    session = new RecordingSession(meter, tree);
}

void TestRecordingSession::cleanup()
{
    // The session goes first, so it never outlives the meter and tree it was built on.
    delete session;
    delete tree;
    delete meter;
}

DmmData *TestRecordingSession::reading(const QString &text, int unitCode, const QString &unit)
{
    auto *data = new DmmData;
    // The numeric value and its text sit at index 0; recordedTexts reads the text back.
    data->appendValue(text.toDouble());
    data->appendValueText(text);
    data->setUnit(unitCode, unit);
    data->setFunction(QStringLiteral("Vrms"));
    data->setBand(QStringLiteral("10Hz-1kHz"));
    data->setBatteryLevel(2);
    data->setDateTime(QDateTime::currentDateTime());
    return data;
}

QStringList TestRecordingSession::recordedTexts(const ItemData *item) const
{
    QStringList texts;
    for (const DmmData *r : item->readings())
        texts << r->valueText(0);
    return texts;
}

void TestRecordingSession::nothingRecordedUntilStart()
{
    // The QPointer reveals deletion: a reading taken while not recording is dropped and freed, and
    // the panel neither changes nor signals.
    QPointer<DmmData> dropped = reading(QStringLiteral("1.00"));
    QSignalSpy panel(session, &RecordingSession::panelChanged);
    session->takeReading(dropped);
    QVERIFY(dropped.isNull());
    QCOMPARE(panel.count(), 0);
    QCOMPARE(session->panel().text, QString());

    // Spied only from here on, so exactly start and stop are counted, the second carrying false.
    QSignalSpy changed(session, &RecordingSession::recordingChanged);
    QVERIFY(session->start());
    session->takeReading(reading(QStringLiteral("2.00")));
    session->stop();
    // Arrives after stop, so only "2.00" ends up in the item.
    session->takeReading(reading(QStringLiteral("3.00")));
    QCOMPARE(recordedTexts(tree->activeItem()), QStringList { QStringLiteral("2.00") });
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
}

void TestRecordingSession::startRefusedForStoreData()
{
    // The store item can be activated, but start refuses to record into it.
    QVERIFY(tree->activate(tree->storeIndex()));
    QVERIFY(!session->start());
    QVERIFY(!session->isRecording());
    // Removes the last item in the tree, then a new live item is activated, which start accepts.
    tree->remove(tree->indexOf(tree->items().last()));
    QVERIFY(tree->activate(tree->newItem(QStringLiteral("Measure2"))));
    QVERIFY(session->start());
}

void TestRecordingSession::limitAndSkipRepeat_data()
{
    QTest::addColumn<bool>("infinite");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("skipRepeat");
    QTest::addColumn<QStringList>("fed");
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QString>("shown"); // the panel: the last reading taken while recording

    const QStringList fed { "1.00", "1.00", "2.00", "2.00", "1.00", "3.00" };
    // Infinite, so all six readings are kept and the panel shows the last, "3.00".
    QTest::newRow("every reading") << true << 3 << false << fed << fed << "3.00";
    // The reading refused for the limit pauses recording: later ones are
    // not taken at all.
    QTest::newRow("limit of three") << false << 3 << false << fed << QStringList { "1.00", "1.00", "2.00" }
                                    << "2.00";
    // Consecutive equal texts are dropped: 1,1,2,2,1,3 becomes 1,2,1,3.
    QTest::newRow("repeats skipped") << true << 3 << true << fed << QStringList { "1.00", "2.00", "1.00", "3.00" }
                                     << "3.00";
    // After skipping, 1,2,1 fills the limit of three; "3.00" is refused and pauses recording, yet
    // the panel still shows it.
    QTest::newRow("repeats skipped, then the limit") << false << 3 << true << fed
                                                     << QStringList { "1.00", "2.00", "1.00" } << "3.00";
}

void TestRecordingSession::limitAndSkipRepeat()
{
    QFETCH(bool, infinite);
    QFETCH(int, points);
    QFETCH(bool, skipRepeat);
    QFETCH(QStringList, fed);
    QFETCH(QStringList, recorded);
    QFETCH(QString, shown);

    meter->setInfinite(infinite);
    meter->setSamplePoints(points);
    meter->setSkipRepeat(skipRepeat);
    QSignalSpy spy(session, &RecordingSession::recorded);
    QSignalSpy limit(session, &RecordingSession::limitReached);
    QSignalSpy changes(session, &RecordingSession::recordingChanged);
    QVERIFY(session->start());
    for (const QString &text : fed)
        session->takeReading(reading(text));

    QCOMPARE(recordedTexts(tree->activeItem()), recorded);
    QCOMPARE(spy.count(), recorded.size());
    QCOMPARE(session->panel().text, shown);
    // Only a finite run that filled the limit with readings left over pauses: for "limit of
    // three", 3 == 3 and 6 > 3, so paused is true.
    const bool paused = !infinite && recorded.size() == points && fed.size() > recorded.size();
    QCOMPARE(limit.count(), paused ? 1 : 0);
    QCOMPARE(session->isRecording(), !paused);
    if (paused) {
        // limitReached names the item that filled up.
        QCOMPARE(limit.at(0).at(0).value<ItemData *>(), tree->activeItem());
        QCOMPARE(changes.last().at(0).toBool(), false);
    }
}

void TestRecordingSession::skipRepeatSpansItems()
{
    // The repeat check reaches across items: after switching to Measure2 the second "5.00" still
    // counts as a repeat, so only "6.00" is recorded there.
    meter->setSkipRepeat(true);
    QVERIFY(session->start());
    session->takeReading(reading(QStringLiteral("5.00")));
    QVERIFY(tree->activate(tree->newItem(QStringLiteral("Measure2"))));
    QVERIFY(session->start());
    session->takeReading(reading(QStringLiteral("5.00")));
    session->takeReading(reading(QStringLiteral("6.00")));
    QCOMPARE(recordedTexts(tree->activeItem()), QStringList { QStringLiteral("6.00") });
}

void TestRecordingSession::unitChangeGoesOnInANewItem_data()
{
    // Readings as "text unit"; items as "name|unit|texts" in tree order.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("fed");
    QTest::addColumn<QStringList>("expected");
    // The number of itemStarted signals. A new unit on an item with readings opens a new item
    // named from Measure1 plus the unit, "(2)" is added when that name exists, and returning to
    // cm/s opens "Measure1 cm/s" rather than going back to Measure1.
    QTest::addColumn<int>("started");

    QTest::newRow("first reading sets the unit")
        << QStringList() << QStringList { "9.8 mm", "9.9 mm" }
        << QStringList { "Measure1|mm|9.8,9.9" } << 0;
    QTest::newRow("old readings kept")
        << QStringList() << QStringList { "1.00 cm/s", "2.00 cm/s", "9.8 mm", "9.9 mm" }
        << QStringList { "Measure1|cm/s|1.00,2.00", "Measure1 mm|mm|9.8,9.9" } << 1;
    QTest::newRow("name taken")
        << QStringList { "Measure1 m/S2" } << QStringList { "1.00 cm/s", "4.5 m/S2" }
        << QStringList { "Measure1|cm/s|1.00", "Measure1 m/S2||", "Measure1 m/S2 (2)|m/S2|4.5" } << 1;
    QTest::newRow("back to the first unit")
        << QStringList() << QStringList { "1.00 cm/s", "9.8 mm", "2.00 cm/s" }
        << QStringList { "Measure1|cm/s|1.00", "Measure1 mm|mm|9.8", "Measure1 cm/s|cm/s|2.00" } << 2;
}

void TestRecordingSession::unitChangeGoesOnInANewItem()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, fed);
    QFETCH(QStringList, expected);
    QFETCH(int, started);

    // Existing items are added but not activated, so Measure1 stays the one recorded into.
    for (const QString &name : existing)
        tree->newItem(name);
    QSignalSpy start(session, &RecordingSession::itemStarted);
    QSignalSpy unit(session, &RecordingSession::unitChanged);
    // The views hear of the new item once it is the active one.
    QList<bool> activeWhenStarted;
    // Records, for each itemStarted, whether the new item is already the active one when the
    // signal arrives.
    connect(session, &RecordingSession::itemStarted, this,
            [&](ItemData *item) { activeWhenStarted << (item == tree->activeItem()); });
    QVERIFY(session->start());
    // Unit texts missing from the map would yield code 0.
    const QMap<QString, int> codes { { "m/S2", 1 }, { "cm/s", 2 }, { "mm", 4 } };
    for (const QString &r : fed) {
        // Splits at the first space: "4.5 m/S2" gives "4.5" and "m/S2".
        const QString text = r.section(' ', 0, 0), unitText = r.section(' ', 1);
        session->takeReading(reading(text, codes.value(unitText), unitText));
    }

    QStringList items;
    // Entries of other types are left out, so only recorded items are compared.
    for (const ItemData *item : tree->items())
        if (item->type() == ItemData::LiveMeasure)
            items << QStringLiteral("%1|%2|%3").arg(item->name(), item->unit(), recordedTexts(item).join(','));
    QCOMPARE(items, expected);
    QCOMPARE(start.count(), started);
    // Expects started entries, all true.
    QCOMPARE(activeWhenStarted, QList<bool>() << QVector<bool>(started, true).toList());
    QCOMPARE(tree->activeItem()->name(), expected.last().section('|', 0, 0));
    QVERIFY(session->isRecording());
    // Every unit an item starts in is announced, with its decimals.
    QCOMPARE(unit.count(), started + 1);
    const QString lastUnit = fed.last().section(' ', 1);
    // The last announcement carries the last unit text and its decimals; for "name taken" that is
    // "m/S2", code 1, so 1 decimal.
    QCOMPARE(unit.last().at(1).toString(), lastUnit);
    QCOMPARE(unit.last().at(2).toInt(), RecordingSession::decimalsForUnit(codes.value(lastUnit)));
}

void TestRecordingSession::readingsInTheFileAloneCount()
{
    // The active item's readings still on their way back from the file
    // are the item's: the limit counts them, and a new unit goes on in a
    // new item rather than relabelling them.
    ItemData *item = tree->activeItem();
    item->setUnit(QStringLiteral("cm/s"));
    // Two readings away plus "1.00" make three, the limit, so "2.00" is refused and recording
    // pauses.
    item->setAwayCount(2);
    meter->setInfinite(false);
    meter->setSamplePoints(3);
    QVERIFY(session->start());
    session->takeReading(reading(QStringLiteral("1.00")));
    session->takeReading(reading(QStringLiteral("2.00")));
    QCOMPARE(recordedTexts(item), QStringList { QStringLiteral("1.00") });
    QVERIFY(!session->isRecording());

    meter->setInfinite(true);
    QVERIFY(session->start());
    // "mm" differs from the item's "cm/s", so the item keeps its unit and the reading goes into a
    // new "Measure1 mm".
    session->takeReading(reading(QStringLiteral("9.8"), 4, QStringLiteral("mm")));
    QCOMPARE(item->unit(), QStringLiteral("cm/s"));
    QCOMPARE(tree->activeItem()->name(), QStringLiteral("Measure1 mm"));
    QCOMPARE(recordedTexts(tree->activeItem()), QStringList { QStringLiteral("9.8") });
}

void TestRecordingSession::panelFollowsEveryReadingWhileRecording()
{
    QVERIFY(session->start());
    DmmData *r = reading(QStringLiteral("4.56"), 1, QStringLiteral("m/S2"));
    // Max hold and battery 3 override the helper's defaults to show the panel copies them from the
    // reading.
    r->setMaxHold(true);
    r->setBatteryLevel(3);
    session->takeReading(r);
    const RecordingSession::Panel &panel = session->panel();
    QCOMPARE(panel.text, QStringLiteral("4.56"));
    QCOMPARE(panel.unit, QStringLiteral("m/S2"));
    QCOMPARE(panel.function, QStringLiteral("Vrms"));
    QCOMPARE(panel.band, QStringLiteral("10Hz-1kHz"));
    QCOMPARE(panel.battery, 3);
    QVERIFY(panel.maxHold);
    // Code 1 gives one decimal; code 7 gives none.
    QCOMPARE(RecordingSession::decimalsForUnit(1), 1);
    QCOMPARE(RecordingSession::decimalsForUnit(7), 0);
}

void TestRecordingSession::viewsTakeReadingsOnLaterReadingsTurns()
{
    // The table and the panel are updated together: at once after a quiet
    // spell, else on the turn of a later reading once the interval has
    // passed, and by a timer a little later when no reading follows. While
    // readings flow they cost no wake-ups of their own.
    DataModel model({});
    QTableView table;
    DMMChart chart;
    RecordingFeed feed(&model, &table, &chart);
    QSignalSpy panelDue(&feed, &RecordingFeed::panelDue);
    QSignalSpy shown(&feed, &RecordingFeed::shown);
    connect(session, &RecordingSession::recorded, &feed, &RecordingFeed::recorded);
    connect(session, &RecordingSession::panelChanged, &feed, &RecordingFeed::panelChanged);
    QVERIFY(session->start());

    // The first reading after a quiet spell shows as its turn ends, with
    // what else came in it.
    session->takeReading(reading(QStringLiteral("1.00")));
    session->takeReading(reading(QStringLiteral("1.01")));
    // Nothing is shown within the turn that took the readings; processEvents ends it, and both
    // rows arrive with one panel update.
    QCOMPARE(panelDue.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(panelDue.count(), 1);
    QCOMPARE(shown.count(), 1);
    // One that follows closely waits; none follows it: the timer shows it.
    session->takeReading(reading(QStringLiteral("1.02")));
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(panelDue.count(), 1);
    // Waits up to five seconds for the timer to bring in the third row.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, 5000);
    QCOMPARE(panelDue.count(), 2);
    QCOMPARE(shown.count(), 2);

    // A reading after the interval takes the ones before it along, on its
    // own turn (unless a stalled machine let the timer come first).
    session->takeReading(reading(QStringLiteral("1.03")));
    // Waiting the whole interval puts "1.04" after it.
    QTest::qWait(RecordingFeed::ViewInterval);
    // If the timer already flushed "1.03" during the wait, the per-turn checks are skipped.
    const bool timerFirst = model.rowCount() == 4;
    const int panelBefore = panelDue.count();
    session->takeReading(reading(QStringLiteral("1.04")));
    QCoreApplication::processEvents();
    if (!timerFirst) {
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(panelDue.count(), panelBefore + 1);
    }
    // Whichever path ran, all five rows reach the model.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 5, 5000);
    session->stop();
}

void TestRecordingSession::namesAndActivation()
{
    // With Measure1 present the next proposal is Measure2; once that exists it becomes Measure3.
    QCOMPARE(tree->proposedName(), QStringLiteral("Measure2"));
    const QModelIndex second = tree->newItem(tree->proposedName());
    QCOMPARE(tree->proposedName(), QStringLiteral("Measure3"));
    // An empty name is refused with an invalid index.
    QVERIFY(!tree->newItem(QString()).isValid());

    // The live row and the already active item both refuse activation, so activate returns false
    // when nothing would change.
    QVERIFY(!tree->activate(tree->liveIndex()));
    QVERIFY(!tree->activate(tree->indexOf(tree->activeItem())));
    QSignalSpy changed(tree, &ItemTree::activeItemChanged);
    QVERIFY(tree->activate(second));
    QCOMPARE(changed.count(), 1);
    // Exactly one row reports itself active through ActiveRole.
    int activeRows = 0;
    for (ItemData *item : tree->items())
        activeRows += tree->indexOf(item).data(TvItemModel::ActiveRole).toBool();
    QCOMPARE(activeRows, 1);

    // The store row cannot be renamed; renaming the active item shows both in activeItem and in
    // the row's display data.
    QVERIFY(!tree->rename(tree->storeIndex(), QStringLiteral("x")));
    QVERIFY(tree->rename(second, QStringLiteral("Pump")));
    QCOMPARE(tree->activeItem()->name(), QStringLiteral("Pump"));
    QCOMPARE(second.data().toString(), QStringLiteral("Pump"));
}

void TestRecordingSession::deletingTheActiveItemLeavesNone()
{
    // The QPointer confirms that remove deletes the item.
    QPointer<ItemData> item = tree->activeItem();
    // The store and live rows refuse removal.
    QVERIFY(!tree->remove(tree->storeIndex()));
    QVERIFY(!tree->remove(tree->liveIndex()));
    QVERIFY(tree->remove(tree->indexOf(item)));
    QVERIFY(item.isNull());
    QCOMPARE(tree->activeItem(), nullptr);
    QCOMPARE(tree->items().size(), 2);
}

void TestRecordingSession::storedBatchesReplaceTheStore()
{
    // Readings here fill the tree's store item rather than a recorded one.
    StoredDownload download(tree);
    QSignalSpy starting(&download, &StoredDownload::batchStarting);
    QSignalSpy progress(&download, &StoredDownload::progress);
    download.takeReading(reading(QStringLiteral("1.00")));
    download.takeReading(reading(QStringLiteral("2.00")));
    QCOMPARE(starting.count(), 1);
    QCOMPARE(recordedTexts(tree->storeItem()).size(), 2);
    // The second argument of the last progress signal counts the readings so far in the batch,
    // here 2.
    QCOMPARE(progress.last().at(1).toInt(), 2);

    // Silence ends the batch; the next reading replaces the store's.
    QTRY_VERIFY(download.isNewBatch());
    download.takeReading(reading(QStringLiteral("3.00")));
    QCOMPARE(starting.count(), 2);
    QCOMPARE(recordedTexts(tree->storeItem()), QStringList { QStringLiteral("3.00") });
}

// QTEST_MAIN supplies main and the application object; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRecordingSession)
#include "tst_recordingsession.moc"
