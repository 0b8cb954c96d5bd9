// Recording and the item commands, driven through the main window: readings
// arrive through the meter connection's display signal, dialogs and menus
// are answered by zero-time timers.

#include "chartline.h"
#include "chartstatistics.h"
#include "chartpoint.h"
#include "datamodel.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "framebuilder.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "mydmm.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

namespace {

using testsupport::ModalAnswerer;

// The texts of the context menu a widget shows, if any.
QStringList contextMenuOf(QWidget *target)
{
    QStringList texts;
    bool shown = false;
    // The zero-time timer is queued before the event is sent. If the handler opens the menu with
    // its own event loop, the timer fires inside that loop, reads the actions and closes the menu
    // so the handler returns. If no menu opens, the timer finds no popup and does nothing.
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = true;
            for (QAction *a : menu->actions())
                texts << a->text();
            menu->close();
        }
    });
    // The click position is local (5, 5) in the target, and the matching global position is passed
    // so the menu is placed as a real right-click would place it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &event);
    // Runs the queued timer when no menu loop did, so it cannot fire later, during another test
    // step.
    QCoreApplication::processEvents();
    return shown ? texts : QStringList { QStringLiteral("<none>") };
}

} // namespace

// init builds a fresh window fixture for every test. Readings are fed by emitting the meter's
// display signal directly, and modal dialogs are answered by ModalAnswerer objects armed before
// the action that opens them.
class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelStaysUntilStart();
    void recordedReadingsAgreeEverywhere();
    void panel_data();
    void panel();
    void samplePointLimit();
    void skipRepeatAcrossItems();
    void unitChangeGoesOnInANewItem_data();
    void unitChangeGoesOnInANewItem();
    void startAndStop();
    void newItemNames();
    void renameKeepsActiveItem();
    void activatingTheActiveItemChangesNothing();
    void deleteInactiveItem();
    void deleteActiveItem();
    void categoriesAreNeverDeletedOrRenamed();
    void contextMenusFollowTheRow();
    void decimalsFollowFirstFunction_data();
    void decimalsFollowFirstFunction();
    void storedBatchAndStoreDataItem();
    void simulatorEndToEnd();
    void nonFiniteReadingsAreChartGaps();
    void statisticsFollowOnceASecond();
    void numbersStayWhole();
    void switchingLargeItems();
    void hiddenTableScrollsWhenShown();

private:
    // Its pseudo-terminal lets Connect open and offer Start.
    std::unique_ptr<testsupport::WindowFixture> fixture;
    // Points into the fixture's window. It is reset before the fixture is destroyed, both in
    // cleanup and where a test rebuilds the fixture.
    Widget *w = nullptr;

    template<typename T> T *find(const char *name) { return fixture->find<T>(name); }
    QAction *action(const char *name) { return fixture->action(name); }
    DMMChart *chart() { return find<DMMChart>("chart"); }
    // Counts the points of the first chart line only; every test here records a single value per
    // reading.
    int chartCount() { return chart()->chartLines().at(0)->count(); }
    QTreeView *tree() { return find<QTreeView>("tvItems"); }
    // Top-level row 1 is the Live Data category, whose children are the measure items; row 0 is
    // the Store Data category.
    QModelIndex liveRow() { return w->itemTreeModel()->index(1, 0); }
    QModelIndex measureRow(int i) { return w->itemTreeModel()->index(i, 0, liveRow()); }

    // Defaults give unit cm/s (code 2) with two decimals and a full battery (code 8), as the panel
    // and recording tests below expect. The frame is decoded by the meter's own decoder, so
    // parsing is exercised even though no serial line is read.
    void feed(const QByteArray &value, int unit = 2, int function = 2, int battery = 8, int indicators = 0)
    {
        const QByteArray frame = framebuilder::ReadingFrame(value).unit(unit).function(function).battery(battery)
                                     .indicators(indicators).live();
        emit w->meter()->display(w->meter()->decodeLiveReading(frame));
    }
    // Connect must open the fixture's pseudo-terminal before Start is enabled; both are checked so
    // that a failure shows at the step that caused it.
    void connectAndStart()
    {
        action("actionConnect")->trigger();
        QVERIFY(w->meter()->isOpen());
        action("actionStart")->trigger();
        QVERIFY(w->isRecording());
    }
    // Waits until the table and the chart have taken what the item holds.
    void settle()
    {
        // With no active item it waits for an empty table. The table is retried until it matches,
        // but the chart is then compared only once, so the chart must have caught up by the time
        // the table has.
        const int n = w->currentActiveItem() ? w->currentActiveItem()->readingCount() : 0;
        QTRY_COMPARE(w->tableModel()->rowCount(), n);
        QCOMPARE(chartCount(), n);
    }
    // A caller's answerer is used when given, so the caller can afterwards read the label and the
    // offered name. seen == 1 proves exactly one dialog opened.
    void newItem(const QString &answer, ModalAnswerer *d = nullptr)
    {
        ModalAnswerer local;
        ModalAnswerer &dialog = d ? *d : local;
        dialog.answer = answer;
        dialog.arm();
        action("actionItemNew")->trigger();
        QCOMPARE(dialog.seen, 1);
    }
};

void TestRecording::initTestCase()
{
    // Any warning fails the test immediately, except the known warnings of the offscreen platform.
    testsupport::installWarningGuard(testsupport::WarningMode::FailAtOnce, testsupport::offscreenPlatformWarnings());
}

void TestRecording::init()
{
    fixture = std::make_unique<testsupport::WindowFixture>();
    QVERIFY(fixture->isValid());
    w = fixture->window();
    // Unlimited and with repeats kept, every feed adds exactly one reading; tests that need a
    // limit or skipping change these themselves.
    w->meter()->setInfinite(true);
    w->meter()->setSkipRepeat(false);
}

void TestRecording::cleanup()
{
    w = nullptr;
    fixture.reset();
}

void TestRecording::panelStaysUntilStart()
{
    // Connected but never started: the panel keeps its initial "00000" and no reading is stored.
    action("actionConnect")->trigger();
    feed(" 1.23");
    QCOMPARE(find<QLabel>("lcdValue")->text(), QStringLiteral("00000"));
    QCOMPARE(find<QLabel>("lcdUnit")->text(), QString());
    QCOMPARE(w->currentActiveItem()->readingCount(), 0);
}

void TestRecording::recordedReadingsAgreeEverywhere()
{
    connectAndStart();
    // The repeated " 1.23" is kept because skipping repeats is off, and "   OL" is an overload
    // text that still gets a row and a chart label.
    const QList<QByteArray> values = { " 1.23", " 2.50", "-0.75", " 1.23", "   OL" };
    for (const QByteArray &v : values)
        feed(v);
    ItemData *item = w->currentActiveItem();
    QCOMPARE(item->readingCount(), values.size());
    settle();

    const ChartLine *line = chart()->chartLines().at(0);
    for (int i = 0; i < values.size(); ++i) {
        const DmmData *r = item->reading(i);
        QCOMPARE(w->tableModel()->reading(i), r);
        // Column 0 holds the 1-based row number, so the reading with index 0 shows 1; column 3
        // holds the value text exactly as received.
        QCOMPARE(w->tableModel()->data(w->tableModel()->index(i, 0)).toInt(), i + 1);
        QCOMPARE(w->tableModel()->data(w->tableModel()->index(i, 3)).toString(), r->valueText(0));
        QCOMPARE(line->value(i), r->value(0));
        QCOMPARE(line->time(i), r->dateTime());
        QCOMPARE(line->label(i).toString(), r->valueText(0) + QStringLiteral(" cm/s"));
    }
    QCOMPARE(line->label(4).toString(), QStringLiteral("    OL cm/s"));
    QCOMPARE(chart()->yTitle(), QStringLiteral("cm/s"));
    QCOMPARE(chart()->decimals(), 2);

    // Stop shows at once what was recorded last.
    feed(" 9.99");
    // No settle before the checks: Stop must flush the last reading to the table and the chart at
    // once.
    action("actionStop")->trigger();
    QCOMPARE(w->tableModel()->rowCount(), values.size() + 1);
    QCOMPARE(chartCount(), values.size() + 1);
}

void TestRecording::panel_data()
{
    QTest::addColumn<int>("batteryCode");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("indicators");

    // The battery code is one bit per level: 1, 2, 4 and 8 select images bat0a to bat3a. A single
    // indicator bit, 1, turns on both MAX and HOLD.
    QTest::newRow("empty battery") << 1 << 0 << 0;
    QTest::newRow("one bar") << 2 << 1 << 0;
    QTest::newRow("two bars, max hold") << 4 << 2 << 1;
    QTest::newRow("full") << 8 << 3 << 0;
}

void TestRecording::panel()
{
    QFETCH(int, batteryCode);
    QFETCH(int, level);
    QFETCH(int, indicators);

    connectAndStart();
    // Unit code 4 and function code 4, shown below as "mm" and "Vrms".
    feed(" 4.56", 4, 4, batteryCode, indicators);
    // Shown as the turn that brought it ends.
    QCoreApplication::processEvents();
    QCOMPARE(find<QLabel>("lcdValue")->text(), QStringLiteral(" 4.56"));
    QCOMPARE(find<QLabel>("lcdUnit")->text(), QStringLiteral("mm"));
    QCOMPARE(find<QLabel>("lcdFunction")->text(), QStringLiteral("Vrms"));
    QCOMPARE(find<QLabel>("lcdFreq")->text(), QStringLiteral("10-10kHz"));
    // When the indicators are off, the labels hold spaces of the same length instead of being
    // empty.
    QCOMPARE(find<QLabel>("lcdMax")->text(), indicators ? QStringLiteral("MAX") : QStringLiteral("   "));
    QCOMPARE(find<QLabel>("lcdHold")->text(), indicators ? QStringLiteral("HOLD") : QStringLiteral("    "));
    const QImage shown = find<QLabel>("lcdBat")->pixmap(Qt::ReturnByValue).toImage();
    const QImage expected = QPixmap(QStringLiteral(":/image/bat%1a.png").arg(level)).toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(shown, expected);
}

void TestRecording::samplePointLimit()
{
    w->meter()->setInfinite(false);
    // A limit of 3 with five feeds: three are stored, and the fourth pauses recording. The fifth
    // then arrives while paused and changes nothing, so the panel stays at " 4.00".
    w->meter()->setSamplePoints(3);
    connectAndStart();
    for (const char *v : { " 1.00", " 2.00", " 3.00", " 4.00", " 5.00" })
        feed(v);
    QCOMPARE(w->currentActiveItem()->readingCount(), 3);
    QCOMPARE(w->currentActiveItem()->reading(2)->valueText(0), QStringLiteral(" 3.00"));
    // The fourth reading finds the item full: recording pauses, and says so.
    QVERIFY(!w->isRecording());
    QVERIFY(action("actionStart")->isEnabled());
    QVERIFY(!action("actionStop")->isEnabled());
    QTRY_COMPARE(find<QLabel>("lcdValue")->text(), QStringLiteral(" 4.00"));
    QTRY_VERIFY(find<QLabel>("statusLine")->text().contains(
        QStringLiteral("Sample-point limit reached: recording paused")));
    settle();

    // After the limit is lifted, Start resumes the same item, and the next reading becomes its
    // fourth.
    w->meter()->setInfinite(true);
    action("actionStart")->trigger();
    feed(" 6.00");
    QCOMPARE(w->currentActiveItem()->readingCount(), 4);
    settle();
}

void TestRecording::skipRepeatAcrossItems()
{
    w->meter()->setSkipRepeat(true);
    connectAndStart();
    feed(" 1.00");
    feed(" 1.00");
    feed(" 2.00");
    feed(" 2.00");
    // Only an immediate repeat of the previous text is dropped: 1, 1, 2, 2 leaves two readings.
    QCOMPARE(w->currentActiveItem()->readingCount(), 2);
    QTRY_COMPARE(find<QLabel>("lcdValue")->text(), QStringLiteral(" 2.00"));

    // The last recorded text belongs to no item.
    newItem(QStringLiteral("Second"));
    QCOMPARE(w->currentActiveItem()->name(), QStringLiteral("Second"));
    // Creating an item stops recording, so Start must be triggered again.
    QVERIFY(!w->isRecording());
    action("actionStart")->trigger();
    feed(" 2.00");
    // This " 2.00" is dropped even in the new, empty item, because the comparison is with the last
    // text the meter recorded, not with that item's readings.
    QCOMPARE(w->currentActiveItem()->readingCount(), 0);
    feed(" 1.00");
    QCOMPARE(w->currentActiveItem()->readingCount(), 1);

    w->meter()->setSkipRepeat(false);
    feed(" 1.00");
    // With skipping off, the same " 1.00" is stored again.
    QCOMPARE(w->currentActiveItem()->readingCount(), 2);
    settle();
}

void TestRecording::unitChangeGoesOnInANewItem_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");

    // Unit codes 1, 2 and 4 give chart decimals 1, 2 and 3.
    QTest::newRow("m/S2") << 1 << "m/S2" << 1;
    QTest::newRow("cm/s") << 2 << "cm/s" << 2;
    QTest::newRow("mm") << 4 << "mm" << 3;
}

void TestRecording::unitChangeGoesOnInANewItem()
{
    QFETCH(int, unit);
    QFETCH(QString, text);
    QFETCH(int, decimals);

    // Start from the other units, recorded and partly not yet shown.
    connectAndStart();
    // Picks mm (4) as the other unit, unless the row's own unit is mm, in which case it picks m/S2
    // (1).
    const int other = unit == 4 ? 1 : 4;
    feed(" 1.00", other);
    feed(" 2.00", other);
    settle();
    // Fed after settle, so the old item holds a reading that the views have not yet shown when the
    // unit changes.
    feed(" 3.00", other);
    ItemData *old = w->currentActiveItem();

    feed(" 7.00", unit);
    ItemData *item = w->currentActiveItem();
    QVERIFY(item != old);
    QCOMPARE(old->readingCount(), 3);
    // The new item is named after the old one plus the new unit text, and it becomes both the
    // tree's current row and the active one.
    QCOMPARE(item->name(), QStringLiteral("Measure1 ") + text);
    QCOMPARE(item->readingCount(), 1);
    QCOMPARE(item->unit(), text);
    QCOMPARE(chart()->yTitle(), text);
    QCOMPARE(chart()->decimals(), decimals);
    QVERIFY(w->isRecording());
    QCOMPARE(tree()->currentIndex(), measureRow(1));
    QVERIFY(measureRow(1).data(TvItemModel::ActiveRole).toBool());
    QVERIFY(!measureRow(0).data(TvItemModel::ActiveRole).toBool());
    feed(" 8.00", unit);
    settle();
    // Numbering starts again at 1 in the new item, and its first row is the reading whose unit
    // triggered the switch.
    QCOMPARE(w->tableModel()->data(w->tableModel()->index(0, 3)).toString(), QStringLiteral(" 7.00"));
    QCOMPARE(w->tableModel()->data(w->tableModel()->index(0, 0)).toInt(), 1);

    // The old item still shows all of its readings.
    emit tree()->activated(measureRow(0));
    settle();
    QCOMPARE(w->tableModel()->rowCount(), 3);
}

void TestRecording::startAndStop()
{
    // Stop while closed leaves Start disabled.
    action("actionStop")->trigger();
    // Stop while disconnected must not enable Start.
    QVERIFY(!action("actionStart")->isEnabled());

    connectAndStart();
    QVERIFY(!action("actionStart")->isEnabled());
    QVERIFY(action("actionStop")->isEnabled());
    action("actionStop")->trigger();
    QVERIFY(!w->isRecording());
    QVERIFY(action("actionStart")->isEnabled());
    QVERIFY(!action("actionStop")->isEnabled());

    // With Store Data active Start does nothing.
    tree()->setCurrentIndex(w->itemTreeModel()->index(0, 0));
    action("actionItemSetToActive")->trigger();
    QCOMPARE(w->currentActiveItem()->type(), ItemData::StoreCategory);
    QVERIFY(!action("actionStart")->isEnabled());
    // Calls the slot itself, so the test checks that the slot refuses, not only that the action is
    // disabled.
    QMetaObject::invokeMethod(w, "on_actionStart_triggered");
    QVERIFY(!w->isRecording());
    feed(" 1.00");
    QCOMPARE(w->currentActiveItem()->readingCount(), 0);
}

void TestRecording::newItemNames()
{
    w->meter()->setInfinite(true);
    connectAndStart();
    feed(" 1.00");

    ModalAnswerer first;
    // The dialog offers the next free "MeasureN" name, and answering with that same name creates
    // the item.
    newItem(QStringLiteral("Measure2"), &first);
    QCOMPARE(first.label, QStringLiteral("Name:"));
    QCOMPARE(first.offered, QStringLiteral("Measure2"));
    const QModelIndex second = measureRow(1);
    QCOMPARE(second.data().toString(), QStringLiteral("Measure2"));
    QCOMPARE(tree()->currentIndex(), second);
    QVERIFY(second.data(TvItemModel::ActiveRole).toBool());
    QVERIFY(!measureRow(0).data(TvItemModel::ActiveRole).toBool());
    // The active item is shown in bold.
    QCOMPARE(qvariant_cast<QFont>(second.data(Qt::FontRole)).weight(), int(QFont::Bold));
    // A new item starts empty and stops recording; Start stays enabled because the meter is still
    // connected.
    QCOMPARE(w->tableModel()->rowCount(), 0);
    QCOMPARE(chartCount(), 0);
    QVERIFY(!w->isRecording());
    QVERIFY(action("actionStart")->isEnabled());
    QVERIFY(!action("actionStop")->isEnabled());

    ModalAnswerer next;
    newItem(QStringLiteral("  Pump bearing \t"), &next);
    // The offer counts on to Measure3 whatever the previous answer was, and the answer is stored
    // with its spaces and tab trimmed.
    QCOMPARE(next.offered, QStringLiteral("Measure3"));
    QCOMPARE(w->currentActiveItem()->name(), QStringLiteral("Pump bearing"));

    const int rows = w->itemTreeModel()->rowCount(liveRow());
    // Blank and empty answers create nothing and keep the same active item.
    newItem(QStringLiteral("   "));
    newItem(QString());
    QCOMPARE(w->itemTreeModel()->rowCount(liveRow()), rows);
    QCOMPARE(w->currentActiveItem()->name(), QStringLiteral("Pump bearing"));

    // Without a connection a new item does not offer Start.
    action("actionDisconnect")->trigger();
    newItem(QStringLiteral("Offline"));
    QVERIFY(!action("actionStart")->isEnabled());
}

void TestRecording::renameKeepsActiveItem()
{
    connectAndStart();
    ItemData *active = w->currentActiveItem();
    newItem(QStringLiteral("Other"));
    tree()->setCurrentIndex(measureRow(0));
    action("actionItemSetToActive")->trigger();
    // Setting Measure1 active again keeps the very same ItemData object.
    QCOMPARE(w->currentActiveItem(), active);
    action("actionStart")->trigger();

    tree()->setCurrentIndex(measureRow(1));
    ModalAnswerer dialog;
    dialog.answer = QStringLiteral(" Motor ");
    dialog.arm();
    action("actionItemRename")->trigger();
    // Renaming offers the current name. The answer is trimmed, and the active item is not changed,
    // although the test then finds recording off.
    QCOMPARE(dialog.label, QStringLiteral("New name:"));
    QCOMPARE(dialog.offered, QStringLiteral("Other"));
    QCOMPARE(measureRow(1).data().toString(), QStringLiteral("Motor"));
    QCOMPARE(w->currentActiveItem(), active);
    QVERIFY(!w->isRecording());

    // A blank new name is refused and the old name kept.
    dialog.answer = QStringLiteral("  ");
    dialog.arm();
    action("actionItemRename")->trigger();
    QCOMPARE(measureRow(1).data().toString(), QStringLiteral("Motor"));
}

void TestRecording::activatingTheActiveItemChangesNothing()
{
    connectAndStart();
    feed(" 1.00");
    settle();
    // Reactivating the item that is already active must not clear and reload the table, which
    // would show as removed rows or a model reset.
    QSignalSpy removed(w->tableModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(w->tableModel(), &QAbstractItemModel::modelReset);
    emit tree()->activated(measureRow(0));
    QVERIFY(w->isRecording());
    QCOMPARE(removed.count(), 0);
    QCOMPARE(reset.count(), 0);

    // "Live Data" can never be active.
    emit tree()->activated(liveRow());
    QCOMPARE(w->currentActiveItem()->name(), QStringLiteral("Measure1"));
    QVERIFY(w->isRecording());
}

void TestRecording::deleteInactiveItem()
{
    connectAndStart();
    feed(" 1.00");
    feed(" 2.00");
    ItemData *active = w->currentActiveItem();
    newItem(QStringLiteral("Spare"));
    emit tree()->activated(measureRow(0));
    QCOMPARE(w->currentActiveItem(), active);
    action("actionStart")->trigger();
    QVERIFY(w->isRecording());
    settle();

    tree()->setCurrentIndex(measureRow(1));
    ModalAnswerer no;
    // No keeps both measure rows; the text check pins down the question that was asked.
    no.button = QMessageBox::No;
    no.arm();
    action("actionItemDelete")->trigger();
    QCOMPARE(no.text, QStringLiteral("Are you sure delete this item?"));
    QCOMPARE(w->itemTreeModel()->rowCount(liveRow()), 2);

    ModalAnswerer yes;
    yes.button = QMessageBox::Yes;
    yes.arm();
    action("actionItemDelete")->trigger();
    QCOMPARE(yes.seen, 1);
    QCOMPARE(w->itemTreeModel()->rowCount(liveRow()), 1);
    QCOMPARE(w->currentActiveItem(), active);
    QCOMPARE(active->readingCount(), 2);
    QVERIFY(measureRow(0).data(TvItemModel::ActiveRole).toBool());
    // The views show the active item, which lost nothing: they keep its
    // rows, and what export writes, and go on with the recording.
    QCOMPARE(w->tableModel()->rowCount(), 2);
    QCOMPARE(chartCount(), 2);
    QVERIFY(w->isRecording());
    feed(" 3.00");
    settle();
    QCOMPARE(w->tableModel()->rowCount(), 3);
    // Numbering and contents still start from the active item's first reading, so the deleted item
    // took no row with it.
    QCOMPARE(w->tableModel()->data(w->tableModel()->index(0, 3)).toString(), QStringLiteral(" 1.00"));

    // Changing the chart unit reloads the chart from the active item; counts stay at three.
    find<QComboBox>("cbbChartUnit")->setCurrentIndex(1);
    QCOMPARE(w->tableModel()->rowCount(), 3);
    QCOMPARE(chartCount(), 3);
}

void TestRecording::deleteActiveItem()
{
    connectAndStart();
    feed(" 1.00");
    feed(" 2.00");
    // Tracked with QPointer, so its becoming null proves the deleted item's readings are destroyed
    // too.
    QPointer<DmmData> reading = w->currentActiveItem()->reading(0);
    tree()->setCurrentIndex(measureRow(0));
    ModalAnswerer yes;
    yes.button = QMessageBox::Yes;
    yes.arm();
    action("actionItemDelete")->trigger();

    QVERIFY(reading.isNull());
    QVERIFY(!w->currentActiveItem());
    // With no active item, the current row falls back to Live Data, and only New is offered.
    QCOMPARE(tree()->currentIndex(), liveRow());
    QStringList tools;
    for (QAction *a : find<QToolBar>("itemToolBar")->actions())
        tools << a->text();
    QCOMPARE(tools, QStringList { QStringLiteral("New") });

    // Readings have nowhere to go until an item is active.
    feed(" 3.00");
    // Waits half a second so that any delayed table or chart update would have had time to run.
    QTest::qWait(2 * 250);
    QCOMPARE(w->tableModel()->rowCount(), 0);
    QCOMPARE(chartCount(), 0);

    newItem(QStringLiteral("Fresh"));
    action("actionStart")->trigger();
    feed(" 4.00");
    QCOMPARE(w->currentActiveItem()->readingCount(), 1);
    settle();
}

void TestRecording::categoriesAreNeverDeletedOrRenamed()
{
    // The answerer is armed but never seen: neither Delete nor Rename opens a dialog on a category
    // row, and both rows keep their names.
    for (int row : { 0, 1 }) {
        const QModelIndex category = w->itemTreeModel()->index(row, 0);
        const QString name = category.data().toString();
        tree()->setCurrentIndex(category);
        ModalAnswerer dialog;
        dialog.answer = QStringLiteral("Renamed");
        dialog.arm();
        action("actionItemDelete")->trigger();
        action("actionItemRename")->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(dialog.seen, 0);
        QCOMPARE(w->itemTreeModel()->index(row, 0).data().toString(), name);
        QCOMPARE(w->itemTreeModel()->rowCount(), 2);
    }
}

void TestRecording::contextMenusFollowTheRow()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QStringList measure = { "Set to active", "Rename", "New", "Delete" };
    auto toolBar = [this] {
        QStringList texts;
        for (QAction *a : find<QToolBar>("itemToolBar")->actions())
            texts << a->text();
        return texts;
    };

    // The tree starts with a measure row current, so both the menu and the toolbar offer all four
    // item commands.
    QCOMPARE(contextMenuOf(tree()->viewport()), measure);
    QCOMPARE(toolBar(), measure);
    tree()->setCurrentIndex(w->itemTreeModel()->index(0, 0));
    QCOMPARE(contextMenuOf(tree()->viewport()), QStringList { "Set to active" });
    QCOMPARE(toolBar(), QStringList { "Set to active" });
    tree()->setCurrentIndex(liveRow());
    QCOMPARE(contextMenuOf(tree()), QStringList { "New" });
    QCOMPARE(toolBar(), QStringList { "New" });

    QCOMPARE(contextMenuOf(find<QTableView>("tv")->viewport()), QStringList { "<none>" });
    // The readings table has no menu, while the list widget offers Clear.
    QCOMPARE(contextMenuOf(find<QListWidget>("listWidget")), QStringList { "Clear" });

    tree()->selectionModel()->clearCurrentIndex();
    QCOMPARE(contextMenuOf(tree()->viewport()), QStringList { "<none>" });
    QCOMPARE(toolBar(), QStringList { "New" });
    // No menu is left behind as a child of the window after these calls.
    QVERIFY(w->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

void TestRecording::decimalsFollowFirstFunction_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("decimals");

    // Function codes map to decimals 1, 3 and 2. Function 0 gives 1, and -1 means feeding nothing,
    // which gives 1 too.
    QTest::newRow("Ap") << 1 << 1;
    QTest::newRow("Dp-p") << 2 << 3;
    QTest::newRow("Vrms") << 4 << 2;
    QTest::newRow("no function") << 0 << 1;
    QTest::newRow("empty item") << -1 << 1;
}

void TestRecording::decimalsFollowFirstFunction()
{
    QFETCH(int, function);
    QFETCH(int, decimals);

    connectAndStart();
    if (function >= 0) {
        feed(" 1.00", 2, function);
        feed(" 2.00", 2, 1);
        // The second reading has another function, but while recording, decimals come from the
        // unit; after the switch, only the first reading's function counts.
        QCOMPARE(chart()->decimals(), 2);   // from the unit cm/s while recording
    }
    find<QComboBox>("cbbChartUnit")->setCurrentText(QStringLiteral("dBm"));
    QCOMPARE(chart()->decimals(), decimals);
    // An empty item stays empty after the switch, and the decimals fall back to 1.
    QCOMPARE(chartCount(), function >= 0 ? 2 : 0);
}

void TestRecording::storedBatchAndStoreDataItem()
{
    // Stored readings go to the Store Data item, whatever is active, and
    // make it active; the chart gets them at the next refresh.
    connectAndStart();
    feed(" 1.00");
    ItemData *live = w->currentActiveItem();
    for (int i = 1; i <= 20; ++i) {
        // Twenty stored frames with slot numbers cycling from 0 to 9, sent through the
        // stored-reading decoder and signal.
        const QByteArray frame = framebuilder::ReadingFrame(" 0.50").stored(i % 10);
        emit w->meter()->displayStore(w->meter()->decodeStoredReading(frame));
    }
    // Gives the stored batch time to reach the item and the table.
    QTest::qWait(400);
    QCOMPARE(live->readingCount(), 1);
    ItemData *store = w->currentActiveItem();
    QCOMPARE(store->type(), ItemData::StoreCategory);
    QCOMPARE(store->readingCount(), 20);
    QCOMPARE(w->tableModel()->rowCount(), 20);
    // The chart still shows nothing until it is refreshed.
    QCOMPARE(chartCount(), 0);

    // Switching to a measure item and back to Store Data makes the chart load the stored readings.
    tree()->setCurrentIndex(measureRow(0));
    action("actionItemSetToActive")->trigger();
    tree()->setCurrentIndex(w->itemTreeModel()->index(0, 0));
    action("actionItemSetToActive")->trigger();
    QCOMPARE(w->currentActiveItem(), store);
    QCOMPARE(w->tableModel()->rowCount(), store->readingCount());
    QCOMPARE(chartCount(), store->readingCount());
    feed(" 2.00");
    // A live reading with Store Data active goes nowhere; the measure item keeps its single
    // reading.
    QCOMPARE(live->readingCount(), 1);
}

void TestRecording::simulatorEndToEnd()
{
    // The default fixture is dropped so a new one can be built on the simulator's terminal.
    w = nullptr;
    fixture.reset();
    QProcess sim;
    sim.start(QStringLiteral(MD_METERSIM), { "--period", "40", "--values", " 1.10, 2.20, 3.30, 4.40, 5.50" });
    QVERIFY(sim.waitForStarted());
    // Waits for the simulator's first output line, which is the terminal path, or for it to exit.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() != QProcess::Running, 5000);
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY2(!port.isEmpty(), "the meter simulator printed no terminal path");
    fixture = std::make_unique<testsupport::WindowFixture>(port);
    w = fixture->window();
    w->meter()->setInfinite(true);
    w->meter()->setSampleRate(0);
    connectAndStart();
    // At 25 readings, each of the five values has come round several times, so the set of texts
    // below should contain all of them.
    QTRY_VERIFY_WITH_TIMEOUT(w->currentActiveItem()->readingCount() >= 25, 10000);
    action("actionStop")->trigger();
    const int n = w->currentActiveItem()->readingCount();
    QTest::qWait(200);
    // After Stop, no reading is added during the wait.
    QCOMPARE(w->currentActiveItem()->readingCount(), n);
    action("actionDisconnect")->trigger();
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));

    ItemData *item = w->currentActiveItem();
    QCOMPARE(w->tableModel()->rowCount(), n);
    QCOMPARE(chartCount(), n);
    const ChartLine *line = chart()->chartLines().at(0);
    QSet<QString> texts;
    for (int i = 0; i < n; ++i) {
        const DmmData *r = item->reading(i);
        texts << r->valueText(0).trimmed();
        QCOMPARE(w->tableModel()->reading(i), r);
        QCOMPARE(w->tableModel()->data(w->tableModel()->index(i, 3)).toString(), r->valueText(0));
        QCOMPARE(line->value(i), r->value(0));
        QCOMPARE(line->time(i), r->dateTime());
    }
    QCOMPARE(texts, (QSet<QString> { "1.10", "2.20", "3.30", "4.40", "5.50" }));
    QCOMPARE(find<QLabel>("lcdUnit")->text(), QStringLiteral("cm/s"));
}

void TestRecording::nonFiniteReadingsAreChartGaps()
{
    connectAndStart();
    // Non-finite texts, some with spaces on the right, must parse to NaN and infinities.
    const QList<QByteArray> values = { " nan ", " 1.50", "  inf", "-inf ", " 2.00" };
    for (const QByteArray &v : values)
        feed(v);
    settle();
    ItemData *item = w->currentActiveItem();
    QVERIFY(std::isnan(item->reading(0)->value(0)));
    QVERIFY(std::isinf(item->reading(2)->value(0)));
    // The table keeps the texts as they came.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(w->tableModel()->data(w->tableModel()->index(i, 3)).toString(), QString::fromLatin1(values.at(i)));
    // The chart's range is that of the finite readings.
    chart()->resize(800, 400);
    chart()->grab();
    // Fixed limits, which the test expects from the finite readings 1.50 and 2.00 alone, show that
    // no NaN or infinity entered the range.
    QCOMPARE(chart()->maximumValue(), 2.2);
    QCOMPARE(chart()->minimumValue(), -1.1);
}

void TestRecording::statisticsFollowOnceASecond()
{
    // While readings stream the chart and the statistics under it follow
    // once a second (the statistics are long, selectable text, laid out as
    // a document), and show the last figures when the stream stops.
    QVERIFY(fixture->show());
    auto *tabs = find<QTabWidget>("tabWidget");
    tabs->setCurrentWidget(find<QWidget>("tabChart"));
    auto *label = find<QLabel>("lblChartStatistics");
    QTRY_VERIFY(!label->text().isEmpty());
    connectAndStart();
    // The texts shown after the one before the first reading.
    QStringList shown { label->text() };
    QElapsedTimer streaming;
    streaming.start();
    for (int i = 0; streaming.elapsed() < 2500; ++i) {
        // i % 50 / 10.0 runs from 0.0 to 4.9, giving texts " 1.00" to " 5.90" padded to five
        // characters like the meter's texts.
        feed(QByteArray::number(1 + i % 50 / 10.0, 'f', 2).rightJustified(5));
        QTest::qWait(20);
        if (shown.last() != label->text())
            shown << label->text();
    }
    // The first reading shows at once, then the chart's updates a second
    // apart (twice a second would show five or six).
    shown.removeFirst();
    // About 2.5 seconds of streaming: the first reading's text plus one to three updates a second
    // apart makes two to four texts.
    QVERIFY2(shown.size() >= 2 && shown.size() <= 4, qPrintable(shown.join(QLatin1Char('\n'))));
    QTRY_COMPARE(chartCount(), w->currentActiveItem()->readingCount());
    // When the stream ends, the label must equal the statistics computed from the chart at its
    // current decimals.
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), ChartStatistics::of(*chart()).text(chart()->decimals()), 5000);
}

void TestRecording::numbersStayWhole()
{
    // The rows' numbers outgrow the number column (here in a large font,
    // as an item of millions of readings does): it widens, so that the
    // last number shows whole.
    auto *table = find<QTableView>("tv");
    QFont large = table->font();
    // A 40-pixel font makes the four digits of 1200 wider than the number column's starting width.
    large.setPixelSize(40);
    table->setFont(large);
    connectAndStart();
    const int before = table->columnWidth(DataModel::NumberColumn);
    for (int i = 0; i < 1200; ++i)
        feed(" 1.00");
    settle();
    const QModelIndex last = w->tableModel()->index(w->tableModel()->rowCount() - 1, DataModel::NumberColumn);
    const auto *delegate = qobject_cast<const QStyledItemDelegate *>(table->itemDelegate());
    QVERIFY(delegate);
    const QString text = delegate->displayText(last.data(), table->locale());
    // The number is shown through the locale, so any digit grouping counts in the width.
    QCOMPARE(text, table->locale().toString(1200));
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    QVERIFY(table->columnWidth(DataModel::NumberColumn) > before);
    // The text must fit inside the cell minus the focus-frame margin on both sides, plus one pixel
    // each.
    QVERIFY2(QFontMetrics(large).horizontalAdvance(text) <= table->visualRect(last).width() - 2 * margin,
             qPrintable(QString::number(table->columnWidth(DataModel::NumberColumn))));
}

void TestRecording::switchingLargeItems()
{
    // Two items: the first with many readings, the second with three.
    const int many = 300000;
    ItemData *big = w->currentActiveItem();
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 0; i < many; ++i) {
        auto *r = new DmmData;
        // Values 0 to 99 repeat, and the texts are right-aligned in five characters, which gives
        // the label "    7 mm" for row 7.
        r->appendValue(i % 100);
        r->appendValueText(QStringLiteral("%1").arg(i % 100, 5));
        r->setUnit(4, QStringLiteral("mm"));
        r->setFunction(QStringLiteral("Dp-p"));
        r->setDateTime(start.addSecs(i));
        big->appendReading(r);
    }
    // Called on the window directly, with no dialog, to make a second live item that becomes
    // active.
    w->newItem(QStringLiteral("Small"), ItemData::LiveMeasure);
    ItemData *small = w->currentActiveItem();
    connectAndStart();
    for (const char *v : { " 1.00", " 2.00", " 3.00" })
        feed(v);
    settle();

    // Two rounds check that switching back to the large item reloads it fully each time.
    for (int round = 0; round < 2; ++round) {
        w->itemSetToActive(measureRow(0));
        QCOMPARE(w->currentActiveItem(), big);
        // The table lists every reading at once; the chart follows.
        QCOMPARE(w->tableModel()->rowCount(), many);
        QCOMPARE(w->tableModel()->reading(many - 1), big->reading(many - 1));
        QTRY_COMPARE(chartCount(), many);
        // The last reading has index 299999, and 299999 % 100 is 99.
        QCOMPARE(chart()->chartLines().at(0)->value(many - 1), 99.0);
        QCOMPARE(chart()->chartLines().at(0)->time(7), start.addSecs(7));
        QCOMPARE(chart()->chartLines().at(0)->label(7).toString(), QStringLiteral("    7 mm"));
        // Three decimals come from the readings' function, Dp-p.
        QCOMPARE(chart()->decimals(), 3);

        w->itemSetToActive(measureRow(1));
        QCOMPARE(w->currentActiveItem(), small);
        QCOMPARE(w->tableModel()->rowCount(), 3);
        QCOMPARE(chartCount(), 3);
        QCOMPARE(chart()->chartLines().at(0)->value(2), 3.0);
    }

    // Deleting the large item while the chart reads it: the chart lets go
    // first and shows the item that becomes active.
    w->itemSetToActive(measureRow(0));
    tree()->setCurrentIndex(measureRow(0));
    ModalAnswerer yes;
    yes.button = QMessageBox::Yes;
    yes.arm();
    action("actionItemDelete")->trigger();
    QCOMPARE(yes.seen, 1);
    QCOMPARE(w->currentActiveItem(), small);
    QCOMPARE(chartCount(), 3);
    QVERIFY(!chart()->isLoading());
    // Painting after the deletion must not touch the deleted item's readings.
    chart()->grab();
}

void TestRecording::hiddenTableScrollsWhenShown()
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *tabs = find<QTabWidget>("tabWidget");
    auto *table = find<QTableView>("tv");
    // Tab 1 hides the table while the readings arrive.
    tabs->setCurrentIndex(1);
    connectAndStart();
    for (int i = 0; i < 300; ++i)
        feed(QByteArray::number(i % 10) + ".00");
    settle();
    QVERIFY(!table->isVisible());
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    QVERIFY(table->verticalScrollBar()->maximum() > 0);
    // Shown again, the table lands on its last row, 299.
    QCOMPARE(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
    QCOMPARE(table->indexAt(QPoint(2, table->viewport()->height() - 2)).row(), 299);
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
