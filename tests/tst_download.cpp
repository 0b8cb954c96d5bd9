/*
 * Tests the download and clock-sync features of the main window, together with their two dialogs.
 * Helpers read the store item from the first row of the item tree. They also collect record
 * numbers from that item and from the table's number column, and count the chart's points. Each
 * window test builds a WindowFixture on the port set for the simulator, shows it and then drives
 * its actions. Tests that need a meter start a MeterSimProcess first and search its log
 * afterwards. initTestCase installs a warning guard that collects warnings, and cleanup checks
 * them after every test.
 */
#include "datamodel.h"
#include "dlgdownload.h"
#include "dlgsynctime.h"
#include "chartline.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "itemdata.h"
#include "metersimprocess.h"
#include "mydmm.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QTreeView>

#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Takes the ItemData at row 0, column 0 of the item tree, which these tests treat as the store
// that stored readings go into; the result is null if that role holds none.
ItemData *storeItem(Widget &w)
{
    return w.itemTreeModel()->index(0, 0).data(TvItemModel::ItemDataRole).value<ItemData *>();
}

// Lists each reading's record number in the item's own order, so a comparison checks both content
// and order.
QList<int> recordNumbers(ItemData *item)
{
    QList<int> out;
    for (const DmmData *r : item->readings())
        out << r->recordNumber();
    return out;
}

// Reads the NumberColumn of every table row as an int, so tests see what the table shows rather
// than what the item holds.
QList<int> numberColumn(DataModel *model)
{
    QList<int> out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, DataModel::NumberColumn).data().toInt();
    return out;
}

// Both ends are included: range(1, 15) gives fifteen numbers, 1 through 15, and first > last gives
// an empty list.
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int i = first; i <= last; ++i)
        out << i;
    return out;
}

// Makes a heap reading marked as stored, with the given record number and the current time; the
// tests pass each one to slotDisplayStore and never delete it themselves.
DmmData *storedReading(int record)
{
    auto *r = new DmmData;
    r->setStored(true);
    r->setRecordNumber(record);
    r->setDateTime(QDateTime::currentDateTime());
    return r;
}

// Adds up the point counts of all lines of the chart child named "chart"; a result of 0 means no
// stored reading was plotted.
int chartPointCount(Widget &w)
{
    int n = 0;
    for (const ChartLine *line : w.findChild<DMMChart *>("chart")->chartLines())
        n += line->count();
    return n;
}

// The meter, where there is one, is the simulator startSimulator() named.
using Window = testsupport::WindowFixture;
constexpr Window::Port SimulatorPort = Window::Port::AsSet;

// Joins the simulator's log with newlines so a test can search or count an entry across the whole
// log.
QString simLog(const MeterSimProcess &sim)
{
    return sim.logLines().join('\n');
}

} // namespace

// Each private slot is a test; QtTest runs initTestCase once and calls cleanup after each test.
class TestDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void progressDialogForm();
    void progressDialogCloses_data();
    void progressDialogCloses();
    void syncDialog();

    void storedReadingsWithoutRequest();
    void downloadWhileClosedDoesNothing();
    void downloadFromMeter();
    void downloadSplitByPause();
    void syncTimeToMeter();
};

void TestDownload::initTestCase()
{
    // Warnings are collected rather than failing at once, except those the offscreen platform is
    // known to print; cleanup checks what was collected.
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
}

void TestDownload::cleanup()
{
    // The override variable is cleared before the warnings check, so it never carries over to the
    // next test.
    qunsetenv(MyDmm::PortOverrideVariable);
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestDownload::progressDialogForm()
{
    DlgDownload dialog;
    auto *bar = dialog.findChild<QProgressBar *>("progressBar");
    auto *label = dialog.findChild<QLabel *>("label");
    QVERIFY(bar && label);
    QCOMPARE(label->text(), QString(" Downloading data...   "));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QVERIFY(!bar->isTextVisible());

    // No count known: a busy bar; a known count: a plain one.
    QCOMPARE(bar->maximum(), 0);
    // A total of 0 keeps the busy bar (maximum 0) whatever the position. A total of 10 at position
    // 4 gives a plain bar with maximum 10 and value 4.
    dialog.updatePos(0, 5);
    QCOMPARE(bar->maximum(), 0);
    dialog.updatePos(10, 4);
    QCOMPARE(bar->maximum(), 10);
    QCOMPARE(bar->value(), 4);
}

void TestDownload::progressDialogCloses_data()
{
    // Coarse timers may fire 5 % early.
    QTest::addColumn<QList<int>>("reports"); // total, pos pairs, 100 ms apart
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // With no report at all, the dialog still accepts on its own, after about 3 s.
    QTest::newRow("nothing arrives") << QList<int>{} << 2800 << 4500;
    // Reports of unknown count at 100, 200 and 300 ms push the close back: 300 ms plus about 3 s,
    // less 5 %, gives the 3.1 s lower bound.
    QTest::newRow("count unknown") << QList<int>{0, 1, 0, 2, 0, 3} << 3100 << 4800;
    // Reaching the known total (3 of 3 at 300 ms) closes the dialog well before the quiet timeout.
    QTest::newRow("known count reached") << QList<int>{3, 1, 3, 2, 3, 3} << 150 << 1500;
    // Stopping at 2 of 3 waits for the quiet timeout after the last report at 200 ms: 3.2 s less 5
    // % gives about 3 s.
    QTest::newRow("known count short") << QList<int>{3, 1, 3, 2} << 3000 << 4800;
}

void TestDownload::progressDialogCloses()
{
    QFETCH(QList<int>, reports);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    // A QPointer lets the test see WA_DeleteOnClose delete the dialog after exec() returns.
    QPointer<DlgDownload> dialog = new DlgDownload;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Entries come in (total, pos) pairs, and pair k fires at 100·(k+1) ms, so the third pair
    // fires at 300 ms. Using the dialog as the context drops any timer that is still pending once
    // it is deleted.
    for (int i = 0; i + 1 < reports.size(); i += 2) {
        const int total = reports.at(i), pos = reports.at(i + 1);
        QTimer::singleShot(100 * (i / 2 + 1), dialog, [dialog, total, pos] { dialog->updatePos(total, pos); });
    }
    // The watchdog rejects after 10 s, so a dialog that never closes fails the Accepted comparison
    // instead of hanging the run.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, dialog, &QDialog::reject);
    watchdog.start(10000);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    // Deletion happens through the event loop after exec() returns, so the test polls until the
    // pointer clears.
    QTRY_VERIFY(dialog.isNull());
}

void TestDownload::syncDialog()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    dlgSyncTime dialog(when, nullptr);
    auto *edit = dialog.findChild<QDateTimeEdit *>("dateTimeEdit");
    auto *button = dialog.findChild<QPushButton *>("btnSync");
    QVERIFY(edit && button);
    QCOMPARE(edit->text(), QString("2024/3/5 7:08:09"));
    QCOMPARE(button->text(), QString("Synchronize"));
    QVERIFY(dialog.windowTitle().isEmpty());

    // Two clicks give two signals, each with the edited time, so a sync neither closes the dialog
    // nor blocks a second one.
    QSignalSpy spy(&dialog, &dlgSyncTime::syncTime);
    const QDateTime edited(QDate(2031, 12, 24), QTime(18, 30, 0));
    edit->setDateTime(edited);
    button->click();
    button->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toDateTime(), edited);
    QCOMPARE(spy.at(1).at(0).toDateTime(), edited);
}

void TestDownload::storedReadingsWithoutRequest()
{
    Window win(SimulatorPort);
    Widget &w = *win.window();
    QVERIFY(win.show());
    ItemData *store = storeItem(w);
    QVERIFY(store);
    // A fresh window starts with some item other than the store active.
    QVERIFY(w.currentActiveItem() != store);
    auto *tree = w.findChild<QTreeView *>("tvItems");

    // Stored readings that arrive without a download request still go to the store, which becomes
    // active and current in the tree.
    for (int record : { 4, 5, 6 })
        w.slotDisplayStore(storedReading(record));
    QCOMPARE(w.currentActiveItem(), store);
    QCOMPARE(tree->currentIndex(), w.itemTreeModel()->index(0, 0));
    QCOMPARE(recordNumbers(store), QList<int>({ 4, 5, 6 }));
    QCOMPARE(numberColumn(w.tableModel()), QList<int>({ 4, 5, 6 }));
    // Stored readings appear in the table only, never on the chart.
    QCOMPARE(chartPointCount(w), 0);

    // Within 300 ms of each other: one batch. After a longer gap: a new
    // batch that replaces the first.
    QTest::qWait(100);
    w.slotDisplayStore(storedReading(7));
    QCOMPARE(recordNumbers(store), QList<int>({ 4, 5, 6, 7 }));
    // 450 ms is more than the 300 ms gap, so record 1 starts a batch that replaces 4..7.
    QTest::qWait(450);
    w.slotDisplayStore(storedReading(1));
    w.slotDisplayStore(storedReading(2));
    QCOMPARE(recordNumbers(store), QList<int>({ 1, 2 }));
    QCOMPARE(numberColumn(w.tableModel()), QList<int>({ 1, 2 }));
}

// While no meter is connected, the download action must neither open a modal dialog nor change the
// active item.
void TestDownload::downloadWhileClosedDoesNothing()
{
    Window win(SimulatorPort);
    Widget &w = *win.window();
    QVERIFY(win.show());
    ItemData *active = w.currentActiveItem();
    bool sawDialog = false;
    // A zero-delay timer runs in the next event-loop pass; if trigger() opened a modal dialog, the
    // timer would run inside that dialog's loop and find it active.
    QTimer::singleShot(0, [&] { sawDialog = QApplication::activeModalWidget() != nullptr; });
    win.action("actionItemDownload")->trigger();
    QTest::qWait(20);
    QVERIFY(!sawDialog);
    QVERIFY(!w.findChild<DlgDownload *>());
    QCOMPARE(w.currentActiveItem(), active);
}

void TestDownload::downloadFromMeter()
{
    MeterSimProcess sim;
    // The meter has 15 stored readings, sent 20 ms apart.
    QVERIFY(startSimulator(sim, { "--period", "0", "--stored", "15", "--stored-pace", "20" }));
    Window win(SimulatorPort);
    Widget &w = *win.window();
    QVERIFY(win.show());
    ItemData *store = storeItem(w);
    win.action("actionConnect")->trigger();
    QVERIFY(w.meter()->isOpen());
    QVERIFY(win.action("actionStart")->isEnabled());

    // Two rounds show that a second download replaces the store's readings and does not append to
    // them.
    for (int round = 0; round < 2; ++round) {
        // The dialog is modal: look at it while it runs.
        bool frameless = false;
        // trigger() blocks in the modal dialog's loop, so the dialog is inspected from a timer
        // that fires 100 ms into the download.
        QTimer::singleShot(100, [&] {
            if (auto *d = qobject_cast<DlgDownload *>(QApplication::activeModalWidget()))
                frameless = d->windowFlags().testFlag(Qt::FramelessWindowHint);
        });
        QElapsedTimer clock;
        clock.start();
        win.action("actionItemDownload")->trigger();
        const qint64 elapsed = clock.elapsed();
        // 15 readings 20 ms apart, then 3 s of silence.
        QVERIFY2(elapsed >= 3000 && elapsed < 8000, qPrintable(QString::number(elapsed)));
        QVERIFY(frameless);
        QTRY_VERIFY(!w.findChild<DlgDownload *>());

        // A second download replaces the first, it does not add to it.
        QCOMPARE(recordNumbers(store), range(1, 15));
        QCOMPARE(numberColumn(w.tableModel()), range(1, 15));
        QCOMPARE(w.currentActiveItem(), store);
        // A finished download leaves the start action disabled and plots nothing.
        QVERIFY(!win.action("actionStart")->isEnabled());
        QCOMPARE(chartPointCount(w), 0);
    }
    // The simulator logs this entry once per download request, so two rounds give exactly two.
    QCOMPARE(simLog(sim).count("CMD 12"), 2);
}

void TestDownload::downloadSplitByPause()
{
    MeterSimProcess sim;
    // A 700 ms pause after reading 6 is longer than the 300 ms batch gap, so readings 7..10 form a
    // new batch that replaces 1..6 within the same download.
    QVERIFY(startSimulator(sim, { "--period", "0", "--stored", "10", "--stored-pace", "20", "--stored-pause-after", "6",
                                 "--stored-pause", "700" }));
    Window win(SimulatorPort);
    Widget &w = *win.window();
    QVERIFY(win.show());
    win.action("actionConnect")->trigger();
    QVERIFY(w.meter()->isOpen());
    win.action("actionItemDownload")->trigger();
    QCOMPARE(recordNumbers(storeItem(w)), range(7, 10));
    QCOMPARE(numberColumn(w.tableModel()), range(7, 10));
}

void TestDownload::syncTimeToMeter()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "0" }));
    Window win(SimulatorPort);
    Widget &w = *win.window();
    QVERIFY(win.show());
    // Syncing the clock is disabled until a meter is connected.
    QVERIFY(!win.action("actionSyncTime")->isEnabled());
    win.action("actionConnect")->trigger();
    QVERIFY(w.meter()->isOpen());
    QVERIFY(win.action("actionSyncTime")->isEnabled());

    // Each trigger opens its own non-modal dialog, so two triggers leave two dialogs open side by
    // side.
    win.action("actionSyncTime")->trigger();
    win.action("actionSyncTime")->trigger();
    const QList<dlgSyncTime *> dialogs = w.findChildren<dlgSyncTime *>();
    QCOMPARE(dialogs.size(), 2);
    QPointer<dlgSyncTime> first = dialogs.at(0), second = dialogs.at(1);
    QVERIFY(first->isVisible() && second->isVisible());
    QVERIFY(!first->isModal());
    // The dialog opens showing the current time, to within 5 s.
    QVERIFY(qAbs(first->dateTime().secsTo(QDateTime::currentDateTime())) < 5);

    first->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(14, 7, 9)));
    second->setDateTime(QDateTime(QDate(2031, 12, 24), QTime(18, 30, 5)));
    first->findChild<QPushButton *>("btnSync")->click();
    second->findChild<QPushButton *>("btnSync")->click();
    // Frames reach the simulator asynchronously, so the test polls its log for each clock entry.
    QTRY_VERIFY(simLog(sim).contains("CLOCK 2024-03-15 14:07:09 frame=AABB093024031514070901FE"));
    QTRY_VERIFY(simLog(sim).contains("CLOCK 2031-12-24 18:30:05"));

    // Closed, each dialog goes away; with the meter disconnected nothing is sent.
    first->close();
    QTRY_VERIFY(first.isNull());
    win.action("actionDisconnect")->trigger();
    QVERIFY(!w.meter()->isOpen());
    // The clock entries are counted before the click, so anything sent after disconnecting would
    // raise the count.
    const int clocks = simLog(sim).count("CLOCK");
    second->findChild<QPushButton *>("btnSync")->click();
    QTest::qWait(100);
    QCOMPARE(simLog(sim).count("CLOCK"), clocks);
    second->close();
    QTRY_VERIFY(second.isNull());
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
