// What assistive technology and the keyboard get from the main window and
// its dialogs: names read through Qt's accessibility interfaces (what a
// screen reader asks), the item commands and dialogs driven by key presses.

#include "chartline.h"
#include "dlgsynctime.h"
#include "dmmchart.h"
#include "framebuilder.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "mydmm.h"
#include "optiondialog.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QtTest>

namespace {

using testsupport::ModalAnswerer;

// Returns the name a screen reader would read for object, or "<no interface>" when Qt gives no
// accessibility interface, so a failed comparison prints a readable value instead of dereferencing
// null.
QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// Like accessibleName, but for the description text, which the chart tests compare against.
QString accessibleDescription(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Description) : QStringLiteral("<no interface>");
}

// The widgets Tab visits from start on, in order, once round.
QList<QWidget *> tabOrder(QWidget *start)
{
    // Follows nextInFocusChain from start and keeps only widgets Tab can land on: shown within the
    // window, enabled, taking Tab focus and not handing focus to a proxy. The walk stops on coming
    // back to start, and the list never grows past 20 entries.
    QList<QWidget *> order;
    QWidget *window = start->window();
    QWidget *at = start;
    do {
        order << at;
        at = at->nextInFocusChain();
        // The at != start check ends the skipping at start even when start itself would be
        // skipped, so start is never listed twice.
        while (at != start
               && (!at->isVisibleTo(window) || !at->isEnabled() || !(at->focusPolicy() & Qt::TabFocus)
                   || at->focusProxy()))
            at = at->nextInFocusChain();
    } while (at != start && order.size() < 20);
    return order;
}

} // namespace

// Each test function gets a fresh window from init() and loses it in cleanup(), where warnings
// nobody allowed fail the test.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelFieldsReadAsReadings();
    void namesMadeWhenAScreenReaderStarts();
    void viewsHaveNames();
    void chartDescribesItemCountAndSpan();
    void renameGoesThroughTheModel();
    void itemCommandsByKeyboard_data();
    void itemCommandsByKeyboard();
    void contextMenuByKeyboard();
    void shiftF10OpensItemMenu();
    void menuCommandsHaveLetters();
    void optionsDialogByKeyboard();
    void clockDialogByKeyboard();

private:
    // Owns the window; w below only borrows it and is cleared before the fixture goes.
    std::unique_ptr<testsupport::WindowFixture> fixture;
    Widget *w = nullptr;

    template<typename T> T *find(const char *name) { return fixture->find<T>(name); }
    QAction *action(const char *name) { return fixture->action(name); }
    QTreeView *tree() { return find<QTreeView>("tvItems"); }
    // The measurement items are the children of top-level row 1, which the keyboard tests use as
    // the Live Data row; measureRow(0) is its first child.
    QModelIndex measureRow(int i) { return w->itemTreeModel()->index(i, 0, w->itemTreeModel()->index(1, 0)); }
    // Feeds one reading as if the meter had sent it: builds a live frame, decodes it with the
    // window's own meter and emits its display signal. For example record(" 1.23", 2, 4, 2) is
    // expected to read "Value 1.23 cm/s", "Function Vrms" and "Battery 1 of 3".
    void record(const QByteArray &value, int unit = 2, int function = 4, int battery = 8)
    {
        emit w->meter()->display(w->meter()->decodeLiveReading(
            framebuilder::ReadingFrame(value).unit(unit).function(function).battery(battery).live()));
    }
    void showWindow() { QVERIFY(fixture->show()); }
};

void TestAccessibility::initTestCase()
{
    // A warning fails the test at the place it is raised; the offscreen platform's notices about
    // dialogs and menus are ignored.
    testsupport::installWarningGuard(testsupport::WarningMode::FailAtOnce, testsupport::offscreenPlatformWarnings());
}

void TestAccessibility::init()
{
    // A new window per test, so items, readings and zoom from one test cannot carry into the next.
    fixture = std::make_unique<testsupport::WindowFixture>();
    QVERIFY(fixture->isValid());
    w = fixture->window();
    // As a screen reader does when it starts: the window keeps its names
    // current only while one listens.
    QAccessible::setActive(true);
}

void TestAccessibility::cleanup()
{
    w = nullptr;
    // The window is destroyed before the warnings are checked, so warnings raised while it is torn
    // down count too.
    fixture.reset();
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestAccessibility::panelFieldsReadAsReadings()
{
    QCOMPARE(accessibleName(find<QLabel>("lcdValue")), QStringLiteral("Value 00000"));

    // Connect, then Start: only then does the window take in the readings that record() emits.
    action("actionConnect")->trigger();
    action("actionStart")->trigger();
    record(" 1.23", 2, 4, 2);
    // Lets the panel update before its names are read.
    QCoreApplication::processEvents();
    QCOMPARE(accessibleName(find<QLabel>("lcdValue")), QStringLiteral("Value 1.23 cm/s"));
    QCOMPARE(accessibleName(find<QLabel>("lcdUnit")), QStringLiteral("Unit cm/s"));
    QCOMPARE(accessibleName(find<QLabel>("lcdFunction")), QStringLiteral("Function Vrms"));
    QCOMPARE(accessibleName(find<QLabel>("lcdFreq")), QStringLiteral("Frequency band 10-10kHz"));
    QCOMPARE(accessibleName(find<QLabel>("lcdBat")), QStringLiteral("Battery 1 of 3"));

    // The panel is redrawn at display rate: a reading right behind the
    // last one is named once it is shown.
    record("-0.50", 4, 1, 8);
    // QTRY because the panel is redrawn at display rate, not at once.
    QTRY_COMPARE(accessibleName(find<QLabel>("lcdValue")), QStringLiteral("Value -0.50 mm"));
    QCOMPARE(accessibleName(find<QLabel>("lcdFunction")), QStringLiteral("Function Ap"));
    QCOMPARE(accessibleName(find<QLabel>("lcdBat")), QStringLiteral("Battery 3 of 3"));
}

void TestAccessibility::namesMadeWhenAScreenReaderStarts()
{
    showWindow();
    find<QTabWidget>("tabWidget")->setCurrentWidget(find<QWidget>("tabChart"));
    // init() turned accessibility on; it is switched off here so the readings below arrive while
    // nobody listens.
    QAccessible::setActive(false);
    action("actionConnect")->trigger();
    action("actionStart")->trigger();
    record(" 4.56", 4, 1, 2);
    record(" 6.00", 4, 1, 8);
    action("actionStop")->trigger();
    // The visible text shows the last reading arrived; the wait after it gives any delayed redraw
    // time to run.
    QTRY_COMPARE(find<QLabel>("lcdValue")->text(), QStringLiteral(" 6.00"));
    QTest::qWait(100);
    // Nobody listened: the names were left as they were.
    QCOMPARE(accessibleName(find<QLabel>("lcdValue")), QStringLiteral("Value 00000"));

    // Turning accessibility on must bring the names up to date straight away, without a further
    // reading, hence plain QCOMPARE and no QTRY.
    QAccessible::setActive(true);
    QCOMPARE(accessibleName(find<QLabel>("lcdValue")), QStringLiteral("Value 6.00 mm"));
    QCOMPARE(accessibleName(find<QLabel>("lcdFunction")), QStringLiteral("Function Ap"));
    QCOMPARE(accessibleName(find<QLabel>("lcdBat")), QStringLiteral("Battery 3 of 3"));
    QVERIFY2(accessibleDescription(find<DMMChart>("chart")).startsWith(QStringLiteral("Measure1: 2 readings, shown 1 to 2 (")),
             qPrintable(accessibleDescription(find<DMMChart>("chart"))));
}

void TestAccessibility::viewsHaveNames()
{
    QCOMPARE(accessibleName(tree()), QStringLiteral("Measurement items"));
    QCOMPARE(accessibleName(find<QWidget>("tv")), QStringLiteral("Readings"));
    QCOMPARE(accessibleName(find<DMMChart>("chart")), QStringLiteral("Trend chart"));
    QCOMPARE(accessibleName(find<QWidget>("lcd")), QStringLiteral("Live reading"));
}

void TestAccessibility::chartDescribesItemCountAndSpan()
{
    showWindow();
    auto *chart = find<DMMChart>("chart");
    find<QTabWidget>("tabWidget")->setCurrentWidget(find<QWidget>("tabChart"));
    // QTRY since the chart tab has to be shown first; an empty item reads "no readings".
    QTRY_COMPARE(accessibleDescription(chart), QStringLiteral("Measure1: no readings"));

    action("actionConnect")->trigger();
    action("actionStart")->trigger();
    // i % 7 + 1 cycles 1 to 7, so the 40 readings span 1.00 to 7.00, in cm/s with record()'s
    // default unit 2.
    for (int i = 0; i < 40; ++i)
        record(QByteArray::number(i % 7 + 1) + ".00");
    action("actionStop")->trigger();
    QTRY_VERIFY2(accessibleDescription(chart).startsWith(QStringLiteral("Measure1: 40 readings, shown 1 to 40 (")),
                 qPrintable(accessibleDescription(chart)));
    QVERIFY2(accessibleDescription(chart).endsWith(QStringLiteral("), values 1.00 to 7.00 cm/s")),
             qPrintable(accessibleDescription(chart)));

    // Zoom into the middle with a drag over the plot: the description
    // follows the span shown.
    const QRect plot = chart->plotArea();
    // The drag runs from a quarter to half of the plot's width and over nearly its full height.
    const QPoint from(plot.left() + plot.width() / 4, plot.top() + 5);
    const QPoint to(plot.left() + plot.width() / 2, plot.bottom() - 5);
    // On a move, the event's button is NoButton and held says the left button is down; press and
    // release name the left button.
    const auto send = [chart](QEvent::Type type, const QPoint &pos, Qt::MouseButtons held) {
        QMouseEvent event(type, pos, chart->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QApplication::sendEvent(chart, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    QTRY_VERIFY(chart->isZoomed());
    // visibleFirst and visibleLast count from 0, the description from 1: a visibleFirst of 9 reads
    // "shown 10".
    const QString zoomed = QStringLiteral("Measure1: 40 readings, shown %1 to %2 (")
                               .arg(chart->visibleFirst() + 1)
                               .arg(chart->visibleLast() + 1);
    QTRY_VERIFY2(accessibleDescription(chart).startsWith(zoomed), qPrintable(accessibleDescription(chart)));
    // The zoomed span is shorter than the full 0 to 39.
    QVERIFY(chart->visibleLast() - chart->visibleFirst() < 39);
}

void TestAccessibility::renameGoesThroughTheModel()
{
    showWindow();
    find<QTabWidget>("tabWidget")->setCurrentWidget(find<QWidget>("tabChart"));
    auto *chart = find<DMMChart>("chart");
    QTRY_COMPARE(accessibleDescription(chart), QStringLiteral("Measure1: no readings"));

    // One dataChanged for that very row shows the rename went through the model, not around it.
    QSignalSpy changed(w->itemTreeModel(), &QAbstractItemModel::dataChanged);
    tree()->setCurrentIndex(measureRow(0));
    ModalAnswerer dialog;
    dialog.answer = QStringLiteral("Pump bearing");
    // Armed before the trigger, since the dialog's exec() blocks until the answerer acts.
    dialog.arm();
    action("actionItemRename")->trigger();
    // Checked right after trigger(): exec() has already returned by then.
    QCOMPARE(dialog.seen, 1);

    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>(), measureRow(0));
    QCOMPARE(measureRow(0).data().toString(), QStringLiteral("Pump bearing"));
    QCOMPARE(w->currentActiveItem()->name(), QStringLiteral("Pump bearing"));

    // The tree's row as assistive technology reads it.
    QAccessibleInterface *treeIface = QAccessible::queryAccessibleInterface(tree());
    QVERIFY(treeIface);
    QStringList rows;
    // Collects the names of the tree's accessible children, which is how a screen reader reaches
    // the rows.
    for (int i = 0; i < treeIface->childCount(); ++i)
        rows << treeIface->child(i)->text(QAccessible::Name);
    QVERIFY2(rows.contains(QStringLiteral("Pump bearing")), qPrintable(rows.join(QLatin1Char('|'))));
    QCOMPARE(accessibleDescription(chart), QStringLiteral("Pump bearing: no readings"));

    // The same name again changes nothing.
    dialog.arm();
    action("actionItemRename")->trigger();
    QCOMPARE(changed.count(), 1);
}

void TestAccessibility::itemCommandsByKeyboard_data()
{
    QTest::addColumn<int>("row"); // -1: the Live Data row, else a measurement item
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("dialogLabel"); // empty: no dialog may open

    QTest::newRow("F2 renames an item") << 0 << int(Qt::Key_F2) << "New name:";
    QTest::newRow("Insert makes a new item") << 0 << int(Qt::Key_Insert) << "Name:";
    QTest::newRow("Delete asks to delete an item") << 0 << int(Qt::Key_Delete) << "Are you sure delete this item?";
    QTest::newRow("Insert on Live Data") << -1 << int(Qt::Key_Insert) << "Name:";
    QTest::newRow("no rename of Live Data") << -1 << int(Qt::Key_F2) << "";
    QTest::newRow("no delete of Live Data") << -1 << int(Qt::Key_Delete) << "";
}

void TestAccessibility::itemCommandsByKeyboard()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(QString, dialogLabel);

    showWindow();
    tree()->setFocus();
    // Row -1 selects top-level row 1, the Live Data row.
    tree()->setCurrentIndex(row < 0 ? w->itemTreeModel()->index(1, 0) : measureRow(row));

    ModalAnswerer dialog; // cancels whatever opens
    // No declines the delete question; an input dialog is cancelled since answer stays null.
    dialog.button = QMessageBox::No;
    dialog.arm();
    QTest::keyClick(tree(), Qt::Key(key));
    if (dialogLabel.isEmpty()) {
        // Gives a dialog 50 ms to open, then checks that none was seen and none is still open.
        QTest::qWait(50);
        QCOMPARE(dialog.seen, 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    } else {
        QTRY_COMPARE(dialog.seen, 1);
        // An input dialog fills label, a message box fills text; whichever was filled is compared.
        QCOMPARE(dialog.label.isEmpty() ? dialog.text : dialog.label, dialogLabel);
    }
    // Live Data still holds exactly one item, since every dialog was cancelled or declined.
    QCOMPARE(w->itemTreeModel()->rowCount(w->itemTreeModel()->index(1, 0)), 1);
}

void TestAccessibility::contextMenuByKeyboard()
{
    showWindow();
    tree()->setFocus();
    tree()->setCurrentIndex(measureRow(0));
    QStringList texts;
    QPoint at;
    // Runs inside the menu's own event loop once it shows: records its texts and position, then
    // closes it so sendEvent returns.
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                texts << a->text();
            at = menu->pos();
            menu->close();
        }
    });
    // What the menu key and Shift+F10 send: a keyboard request, at no
    // particular place. The menu opens under the current row.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), tree()->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(tree(), &request);
    QCOMPARE(texts, (QStringList { "Set to active", "Rename", "New", "Delete" }));
    const QRect rowRect = tree()->visualRect(measureRow(0));
    // (The menu is kept on the screen; the window may stick out to the left.)
    QCOMPARE(at.y(), tree()->viewport()->mapToGlobal(rowRect.bottomLeft()).y());
}

void TestAccessibility::shiftF10OpensItemMenu()
{
    showWindow();
    // Makes w the active window so the key reaches the focused tree.
    QApplication::setActiveWindow(w);
    tree()->setFocus();
    tree()->setCurrentIndex(measureRow(0));
    QStringList texts;
    QTimer poll;
    // A repeating timer, because the menu opens during keyClick's delivery at no fixed moment;
    // once the menu is closed nothing more is recorded.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                texts << a->text();
            menu->close();
        }
    });
    poll.start(5);
    // As the window system delivers the key (the menu key comes as a
    // request from the platform, which contextMenuByKeyboard stands for).
    QTest::keyClick(w->windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_COMPARE(texts, (QStringList { "Set to active", "Rename", "New", "Delete" }));
}

void TestAccessibility::menuCommandsHaveLetters()
{
    // Each command of a menu has a letter of its own; the texts shown, in
    // the menus and on the tool bar, stay as they are.
    const QStringList shown { "Connect", "Disconnect", "Start", "Stop", "Export", "Options", "Close",
                              "Download stored readings\u2026", "Set meter clock\u2026", "Manual" };
    QStringList seen;
    // Within each menu, the letter after '&' must be there and, ignoring case, unique; seen
    // gathers the shown texts of every menu in order.
    for (QAction *menu : w->menuBar()->actions()) {
        QSet<QChar> letters;
        for (QAction *command : menu->menu()->actions()) {
            if (command->isSeparator())
                continue;
            const QString text = command->text();
            const int amp = text.indexOf(QLatin1Char('&'));
            // An '&' as the last character has no letter after it.
            QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text));
            const QChar letter = text.at(amp + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(text));
            letters.insert(letter);
            seen << command->iconText();
        }
    }
    QCOMPARE(seen, shown);
    // The tool bar buttons for these actions must show no '&'.
    for (const char *name : { "actionConnect", "actionStart", "actionStop", "actionExport" }) {
        auto *button = qobject_cast<QToolButton *>(find<QToolBar>("mainToolBar")->widgetForAction(action(name)));
        QVERIFY(button);
        QVERIFY2(!button->text().contains(QLatin1Char('&')), qPrintable(button->text()));
    }
}

void TestAccessibility::optionsDialogByKeyboard()
{
    OptionDialog dialog(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The default button is what Enter in a field presses.
    QVERIFY(dialog.btnOk->isDefault());

    // Tab walks the fields in reading order, then the buttons.
    QCOMPARE(tabOrder(dialog.spbSamplePoints),
             (QList<QWidget *> { dialog.spbSamplePoints, dialog.infinite, dialog.spbSampleRate,
                                 dialog.chkSkipRepeat, dialog.chkReconnect, dialog.btnOk, dialog.btnCancel }));
    QCOMPARE(accessibleName(dialog.chkSkipRepeat), QStringLiteral("Skip repeat reading"));

    // Enter in a field accepts, Escape cancels.
    dialog.spbSampleRate->setFocus();
    QTest::keyClick(dialog.spbSampleRate, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Shown again so Escape has an open dialog to reject, replacing the earlier Accepted result.
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestAccessibility::clockDialogByKeyboard()
{
    // Given a fixed time, the dialog must emit syncTime once, with that time unchanged, when Enter
    // is pressed in the date-time edit.
    dlgSyncTime dialog(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    QSignalSpy sync(&dialog, &dlgSyncTime::syncTime);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *edit = dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit"));
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("btnSync"));
    QVERIFY(button->isDefault());
    QCOMPARE(tabOrder(edit), (QList<QWidget *> { edit, button }));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(sync.count(), 1);
    QCOMPARE(sync.at(0).at(0).toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
