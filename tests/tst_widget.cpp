/*
 * Checks the main window as a user first meets it, how its Connect action reports failures, and
 * how the user manual is found and opened. Each case builds its own window through WindowFixture,
 * given a port path or none. A ModalAnswerer is armed before any action that can raise a message
 * box, so the box is answered and its texts recorded. init clears the port override variable so no
 * earlier case's port carries over, and cleanup checks the warnings collected during the case.
 * Cases that change the working directory, PATH or effective ids set them back afterwards.
 */
#include "dmmchart.h"
#include "fakeserialport.h"
#include "itemdata.h"
#include "modalanswerer.h"
#include "mydmm.h"
#include "portfinder.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolBar>
#include <QScreen>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ModalAnswerer;
using testsupport::WindowFixture;

// Lists the enabled connection, recording and time-sync actions; a window with no meter open
// should list only actionConnect.
QStringList actionsEnabled(const Widget &w)
{
    return testsupport::enabledActions(w, { "actionConnect", "actionDisconnect", "actionStart", "actionStop",
                                            "actionSyncTime" });
}

} // namespace

class TestWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startUpState();
    void startUpActions();
    void connectWithoutMeterFails();
    void connectFailureSaysWhy_data();
    void connectFailureSaysWhy();
    void connectDisconnectFollowsConnection();
    void manualOpensAbsolutePath();
    void manualLookedUpInOrder();
};

void TestWidget::initTestCase()
{
    // Warnings are collected, with offscreenPlatformWarnings passed in, and
    // TESTSUPPORT_CHECK_WARNINGS in cleanup then checks what each case left.
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
}

void TestWidget::init()
{
    // Cleared before each case so a port set by an earlier case cannot carry over.
    qunsetenv(MyDmm::PortOverrideVariable);
}

void TestWidget::cleanup()
{
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestWidget::startUpState()
{
    WindowFixture fixture(WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());

    QCOMPARE(w.windowTitle(), QStringLiteral("KTR-20 v2.0 "));
    // Its usual size where the screen has room for it (tst_highdpi's
    // desktopScale); the whole window on the screen in any case.
    const QRect area = w.screen()->availableGeometry();
    QVERIFY(area.contains(w.frameGeometry()));
    // The exact 1000x600 size is required only where the screen has at least 1100x700 free; on a
    // smaller screen the frame only has to fit inside the available area.
    if (area.width() >= 1100 && area.height() >= 700)
        QCOMPARE(w.size(), QSize(1000, 600));

    auto *tree = w.findChild<QTreeView *>(QStringLiteral("tvItems"));
    QVERIFY(tree);
    QAbstractItemModel *model = tree->model();
    // Two top-level rows, with Live Data expanded and its child Measure1 being both the tree's
    // current row and the window's active item.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Store Data"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Live Data"));
    const QModelIndex measure1 = model->index(0, 0, model->index(1, 0));
    QCOMPARE(measure1.data().toString(), QStringLiteral("Measure1"));
    QVERIFY(tree->isExpanded(model->index(1, 0)));
    QCOMPARE(tree->currentIndex(), measure1);
    QVERIFY(w.currentActiveItem());
    QCOMPARE(w.currentActiveItem()->name(), QStringLiteral("Measure1"));
    QCOMPARE(w.currentActiveItem()->type(), ItemData::LiveMeasure);

    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Table"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Chart"));
    QCOMPARE(tabs->currentIndex(), 0);

    // At start the list and the Max and Hold labels are hidden, the value label shows zeros and
    // the unit label is empty.
    QVERIFY(!w.findChild<QListWidget *>(QStringLiteral("listWidget"))->isVisible());
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("lcdMax"))->isVisible());
    QVERIFY(!w.findChild<QLabel *>(QStringLiteral("lcdHold"))->isVisible());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lcdValue"))->text(), QStringLiteral("00000"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lcdUnit"))->text(), QString());

    // Close sits at the right end of the main tool bar.
    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    auto *close = w.findChild<QAction *>(QStringLiteral("actionClose"));
    QWidget *closeButton = toolBar->widgetForAction(close);
    QVERIFY(closeButton);
    // Checked against the last 40 pixels of the tool bar rather than a fixed position, which
    // leaves room for margins.
    QVERIFY(closeButton->geometry().right() > toolBar->width() - 40);

    const auto menus = w.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&File"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("&Meter"));
    QCOMPARE(menus.at(2)->text(), QStringLiteral("&Help"));
}

void TestWidget::startUpActions()
{
    WindowFixture fixture(WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    QCOMPARE(actionsEnabled(w), QStringList { QStringLiteral("actionConnect") });
    // These stay enabled with no meter open, unlike the actions tracked by actionsEnabled.
    for (const char *name : { "actionTest", "actionImport", "actionItemDownload", "actionExport", "actionOption" })
        QVERIFY2(w.findChild<QAction *>(QLatin1String(name))->isEnabled(), name);

    // Test and Import do nothing.
    w.findChild<QAction *>(QStringLiteral("actionTest"))->trigger();
    w.findChild<QAction *>(QStringLiteral("actionImport"))->trigger();
    QCOMPARE(actionsEnabled(w), QStringList { QStringLiteral("actionConnect") });
}

void TestWidget::connectWithoutMeterFails()
{
    QTemporaryDir dir;
    // A path inside an empty temporary folder, so opening it fails because no file is there.
    WindowFixture fixture(dir.filePath(QStringLiteral("no-such-tty")));
    Widget &w = *fixture.window();
    ModalAnswerer answerer;
    answerer.arm();
    w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    QCOMPARE(answerer.seen, 1);
    QCOMPARE(answerer.text, QStringLiteral("Failed to open device."));
    QVERIFY(!w.meter()->isOpen());
    QCOMPARE(actionsEnabled(w), QStringList { QStringLiteral("actionConnect") });
}

void TestWidget::connectFailureSaysWhy_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("told"); // words the informative text holds; none: it is empty
    QTest::newRow("no meter") << "none" << QStringList();
    QTest::newRow("port busy") << "busy" << QStringList { "in use by another program" };
    QTest::newRow("permission denied") << "denied" << QStringList { "udev rule", "\"dialout\"" };
    QTest::newRow("port vanished") << "missing" << QStringList { "could not be opened" };
}

// The box keeps its text; below it the user learns why and what to do.
void TestWidget::connectFailureSaysWhy()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, told);

    testsupport::FakeSerialPort pty;
    QVERIFY(!pty.path.isEmpty());
    QTemporaryDir dir;
    // Only the missing case points at a file that does not exist; the other cases use the
    // pseudo-terminal, which the busy case keeps open in a second MyDmm.
    const QString port = situation == QLatin1String("missing") ? dir.filePath(QStringLiteral("ttyGone")) : pty.path;
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(port));
    MyDmm holder;
    if (situation == QLatin1String("busy"))
        QVERIFY(holder.open());

    WindowFixture fixture(port);
    Widget &w = *fixture.window();
    // With the override cleared and a finder that lists no ports, Connect has nothing to try, and
    // the informative text is expected to be empty.
    if (situation == QLatin1String("none")) {
        struct NoPorts : PortFinder {
            QList<Port> ports() const override { return {}; }
        };
        qunsetenv(MyDmm::PortOverrideVariable);
        w.meter()->setPortFinder(new NoPorts);
    }
    // Root can open any terminal, so when running as root the denied case switches to other
    // effective ids just around Connect. A non-root user who can still read and write the terminal
    // after the fchmod skips the case.
    const bool dropPrivileges = situation == QLatin1String("denied") && ::geteuid() == 0;
    if (situation == QLatin1String("denied")) {
        // Leaves read and write on the pseudo-terminal's slave end to its owner only.
        QVERIFY(::fchmod(pty.slave, 0600) == 0);
        if (!dropPrivileges && ::access(QFile::encodeName(pty.path).constData(), R_OK | W_OK) == 0)
            QSKIP("this user may open any terminal");
    }

    ModalAnswerer answerer;
    answerer.arm();
    // The group is changed before the user and given back after it, because once the effective
    // user is not root the group can no longer be changed.
    if (dropPrivileges) {
        // The kernel checks the effective ids on open, as for any user.
        QVERIFY(::setegid(65534) == 0);
        QVERIFY(::seteuid(65534) == 0);
    }
    w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    // Given back right after the action, so the rest of the case and cleanup run with the original
    // ids.
    if (dropPrivileges) {
        QVERIFY(::seteuid(0) == 0);
        QVERIFY(::setegid(0) == 0);
    }

    QCOMPARE(answerer.seen, 1);
    QCOMPARE(answerer.text, QStringLiteral("Failed to open device."));
    if (told.isEmpty()) {
        QCOMPARE(answerer.informative, QString());
    } else {
        // Every informative text must name the port tried, plus the row's words, e.g. the udev
        // rule and the "dialout" group when permission is denied.
        QVERIFY2(answerer.informative.contains(port), qPrintable(answerer.informative));
        for (const QString &words : told)
            QVERIFY2(answerer.informative.contains(words), qPrintable(answerer.informative));
    }
    QVERIFY(!w.meter()->isOpen());
    QCOMPARE(actionsEnabled(w), QStringList { QStringLiteral("actionConnect") });
}

void TestWidget::connectDisconnectFollowsConnection()
{
    WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    w.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    QVERIFY(w.meter()->isOpen());
    QCOMPARE(actionsEnabled(w), (QStringList { QStringLiteral("actionDisconnect"), QStringLiteral("actionStart"),
                                               QStringLiteral("actionSyncTime") }));

    // A second open of an open connection fails without touching it.
    QVERIFY(!w.meter()->open());
    QVERIFY(w.meter()->isOpen());

    // Disconnect closes the port, stops any recording and brings back the start-up set of actions.
    w.findChild<QAction *>(QStringLiteral("actionDisconnect"))->trigger();
    QVERIFY(!w.meter()->isOpen());
    QVERIFY(!w.isRecording());
    QCOMPARE(actionsEnabled(w), QStringList { QStringLiteral("actionConnect") });
}

void TestWidget::manualOpensAbsolutePath()
{
    // A stand-in for the desktop's opener records what it was asked to open.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("opened.txt"));
    const QString opener = dir.filePath(QStringLiteral("xdg-open"));
    QFile script(opener);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes its first argument to the log with no trailing newline, so the log holds
    // exactly the path it was asked to open.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(log).toLocal8Bit());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QByteArray oldPath = qgetenv("PATH");
    // Put first on PATH so the window runs this xdg-open before any other.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());

    WindowFixture fixture(WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    w.findChild<QAction *>(QStringLiteral("actionManual"))->trigger();
    const auto logged = [&log] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    // The opener must get the absolute path of the manual in the working directory, even though no
    // such file exists there.
    QTRY_COMPARE(logged(), dir.filePath(QStringLiteral("Software User Manual.pdf")));
    // Waits until the window has no QProcess child left, so the opener has finished before the
    // folder is removed.
    QTRY_VERIFY(w.findChildren<QProcess *>().isEmpty());

    QDir::setCurrent(oldCwd);
    qputenv("PATH", oldPath);
}

// The working directory's manual first, then the one beside the program,
// then the installed one.
void TestWidget::manualLookedUpInOrder()
{
    const QString name = QStringLiteral("Software User Manual.pdf");
    QTemporaryDir cwd;
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    const QString inCwd = cwd.filePath(name);
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
    // The case creates this file itself, so none may exist beforehand, or the guard would delete a
    // file the case did not make.
    QVERIFY2(!QFile::exists(besideProgram), qPrintable(besideProgram));
    // Runs on any exit, a failed check included, removing the file beside the program and
    // restoring the working directory.
    const auto restore = qScopeGuard([&] {
        QFile::remove(besideProgram);
        QDir::setCurrent(oldCwd);
    });

    // Three folders in lookup order: the working directory, the program's folder, then an absolute
    // install folder ending in /doc/meterdesk.
    const QStringList folders = Widget::manualFolders();
    QCOMPARE(folders.size(), 3);
    // Compared canonically, since the temporary folder's path may pass through a symbolic link.
    QCOMPARE(QDir(folders.at(0)).canonicalPath(), QDir(cwd.path()).canonicalPath());
    QCOMPARE(folders.at(1), QCoreApplication::applicationDirPath());
    QVERIFY(QDir::isAbsolutePath(folders.at(2)));
    QVERIFY2(folders.at(2).endsWith(QLatin1String("/doc/meterdesk")), qPrintable(folders.at(2)));

    // Writes a few bytes, so the file exists and is not empty.
    const auto touch = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("%PDF-1.4\n") > 0;
    };
    const QString installed = QDir(folders.at(2)).absoluteFilePath(name);
    // When no manual is installed, the name falls back to the working directory's path even though
    // no file is there; an installed manual would be chosen instead.
    if (!QFile::exists(installed))
        QCOMPARE(QFileInfo(Widget::manualFileName()).absoluteFilePath(), QFileInfo(inCwd).absoluteFilePath());
    // A file beside the program beats the missing one in the working directory; once the working
    // directory has one as well, that one comes first.
    QVERIFY(touch(besideProgram));
    QCOMPARE(Widget::manualFileName(), besideProgram);
    QVERIFY(touch(inCwd));
    QCOMPARE(QFileInfo(Widget::manualFileName()).canonicalFilePath(), QFileInfo(inCwd).canonicalFilePath());
}

QTEST_MAIN(TestWidget)
#include "tst_widget.moc"
