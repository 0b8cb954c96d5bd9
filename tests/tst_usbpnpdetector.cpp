/*
 * Tests how USBPNPDetector turns hot-plug events into deviceDiscovered and deviceRemoved signals,
 * and how MyDmm and the main window react when their open port is removed. Most cases call
 * setSource with a FakeHotPlugSource and push events into it, then read the spies with no wait.
 * The last case keeps the real udev monitor source: it runs this binary again inside a private
 * network namespace, where the copy acts as the udev daemon and multicasts raw messages. Several
 * cases set the port override variable before creating a MyDmm, and cleanup clears it again.
 */
#include "fakehotplugsource.h"
#include "fakeserialport.h"
#include "mydmm.h"
#include "privatenamespace.h"
#include "testsupport.h"
#include "udevmonitorsource.h"
#include "udevsender.h"
#include "usbpnpdetector.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QTest>


namespace {

// Set in the copy of this test that runs inside a private network namespace.
const char *const InNamespaceVariable = "MD_HOTPLUG_IN_NETNS";

// Takes the HIDDeviceInfo carried as the first argument of the index-th emission and returns its
// deviceName, which the cases compare with the expected port name.
QString spiedName(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<HIDDeviceInfo>().deviceName;
}

QStringList actionsEnabled(const Widget &window)
{
    // Lists which of the connect, disconnect, start and stop actions are enabled, so the window's
    // state can be compared before and after an unplug.
    return testsupport::enabledActions(window, { "actionConnect", "actionDisconnect", "actionStart", "actionStop" });
}

} // namespace

class tst_USBPNPDetector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void eventsBecomeSignals_data();
    void eventsBecomeSignals();
    void removalClosesOnlyTheOpenPort_data();
    void removalClosesOnlyTheOpenPort();
    void mainWindowShowsUnplug();
    void realUdevMonitor();

private:
    // Declared outside the slots, so QtTest runs it only when realUdevMonitor calls it in the
    // namespace copy.
    void realUdevMonitorInNamespace();
};

void tst_USBPNPDetector::initTestCase()
{
    testsupport::installWarningGuard();
}

void tst_USBPNPDetector::cleanup()
{
    qunsetenv(MyDmm::PortOverrideVariable);
    TESTSUPPORT_CHECK_WARNINGS();
}

void tst_USBPNPDetector::eventsBecomeSignals_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("sysname");
    QTest::addColumn<QString>("devnode");
    QTest::addColumn<int>("discovered");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("portName");

    const QString none;
    // Only add and remove events of the tty subsystem with both a name and a device node give a
    // signal. The port name is the device node without /dev/, so /dev/pts/3 becomes pts/3 rather
    // than the sysname 3.
    QTest::newRow("tty removal") << "remove" << "tty" << "ttyUSB0" << "/dev/ttyUSB0" << 0 << 1 << "ttyUSB0";
    QTest::newRow("tty arrival") << "add" << "tty" << "ttyACM1" << "/dev/ttyACM1" << 1 << 0 << "ttyACM1";
    QTest::newRow("node in a subfolder") << "remove" << "tty" << "3" << "/dev/pts/3" << 0 << 1 << "pts/3";
    QTest::newRow("tty change") << "change" << "tty" << "ttyUSB0" << "/dev/ttyUSB0" << 0 << 0 << none;
    QTest::newRow("other subsystem") << "remove" << "block" << "sdb" << "/dev/sdb" << 0 << 0 << none;
    QTest::newRow("usb-serial interface") << "remove" << "usb-serial" << "ttyUSB0" << "" << 0 << 0 << none;
    QTest::newRow("no name") << "remove" << "tty" << "" << "/dev/ttyUSB0" << 0 << 0 << none;
    QTest::newRow("no device node") << "add" << "tty" << "ttyUSB0" << "" << 0 << 0 << none;
}

void tst_USBPNPDetector::eventsBecomeSignals()
{
    QFETCH(QString, action);
    QFETCH(QString, subsystem);
    QFETCH(QString, sysname);
    QFETCH(QString, devnode);
    QFETCH(int, discovered);
    QFETCH(int, removed);
    QFETCH(QString, portName);

    // A random class id, since the expected signals here do not depend on it.
    const QUuid anyClass = QUuid::createUuid();
    USBPNPDetector detector(&anyClass, 1);
    auto *source = new FakeHotPlugSource;
    detector.setSource(source);
    QSignalSpy discoveredSpy(&detector, &USBPNPDetector::deviceDiscovered);
    QSignalSpy removedSpy(&detector, &USBPNPDetector::deviceRemoved);

    // The spies are read right after send with no waiting, so the event has to reach the detector
    // during the send call.
    source->send({ action, subsystem, sysname, devnode });

    QCOMPARE(discoveredSpy.count(), discovered);
    QCOMPARE(removedSpy.count(), removed);
    if (discovered)
        QCOMPARE(spiedName(discoveredSpy, 0), portName);
    if (removed)
        QCOMPARE(spiedName(removedSpy, 0), portName);
}

void tst_USBPNPDetector::removalClosesOnlyTheOpenPort_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name"); // empty: the open port's name; "UPPER": it in capitals
    QTest::addColumn<bool>("openAfter");

    // Only the removal of the open port, matched with exact case, closes it. A different name, the
    // same name in capitals, an arrival, or a removal while nothing is open all leave the state
    // unchanged.
    QTest::newRow("open port removed") << true << "remove" << QString() << false;
    QTest::newRow("other port removed") << true << "remove" << "ttyUSB0" << true;
    QTest::newRow("name differing in case") << true << "remove" << "UPPER" << true;
    QTest::newRow("open port arrives again") << true << "add" << QString() << true;
    QTest::newRow("removal while closed") << false << "remove" << QString() << false;
}

void tst_USBPNPDetector::removalClosesOnlyTheOpenPort()
{
    QFETCH(bool, openFirst);
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(bool, openAfter);

    testsupport::FakeSerialPort pty;
    QVERIFY2(!pty.path.isEmpty(), "no pseudo-terminal");
    // MyDmm opens the path in this variable, so open reaches the pseudo-terminal and its port name
    // is predictable.
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(pty.path));
    MyDmm dmm;
    auto *source = new FakeHotPlugSource;
    dmm.hotPlugDetector()->setSource(source);

    // The pseudo-terminal's port name, e.g. "pts/3" for /dev/pts/3.
    const QString portName = pty.path.mid(int(qstrlen("/dev/")));
    if (openFirst) {
        QVERIFY(dmm.open());
        QCOMPARE(dmm.portName(), portName);
    }
    // An empty name means the open port's own name, worked out from the pseudo-terminal path
    // above.
    if (name.isEmpty())
        name = portName;
    else if (name == QLatin1String("UPPER"))
        name = portName.toUpper();
    QSignalSpy closedSpy(&dmm, &MyDmm::closed);

    source->send(FakeHotPlugSource::ttyEvent(action, name));

    QCOMPARE(dmm.isOpen(), openAfter);
    // closed must fire exactly once when an open port ends up closed, and never otherwise.
    QCOMPARE(closedSpy.count(), openFirst && !openAfter ? 1 : 0);
}

void tst_USBPNPDetector::mainWindowShowsUnplug()
{
    testsupport::WindowFixture fixture;
    QVERIFY2(fixture.isValid(), "no pseudo-terminal");
    Widget &window = *fixture.window();
    auto *source = new FakeHotPlugSource;
    window.meter()->hotPlugDetector()->setSource(source);
    window.findChild<QAction *>(QStringLiteral("actionConnect"))->trigger();
    QVERIFY(window.meter()->isOpen());
    const QStringList openState = actionsEnabled(window);
    QVERIFY(openState.contains(QStringLiteral("actionDisconnect")));

    // Unplugging a port other than the open one changes neither the connection nor the enabled
    // actions.
    source->unplug(QStringLiteral("ttyUSB0"));
    QVERIFY(window.meter()->isOpen());
    QCOMPARE(actionsEnabled(window), openState);

    // Unplugging the open port closes it, ends any recording and leaves only Connect enabled.
    source->unplug(window.meter()->portName());
    QVERIFY(!window.meter()->isOpen());
    QVERIFY(!window.isRecording());
    QCOMPARE(actionsEnabled(window), QStringList { QStringLiteral("actionConnect") });
}

void tst_USBPNPDetector::realUdevMonitor()
{
    // The copy inside the namespace has the variable set and does the real check; the outer run
    // only starts that copy through rerun and checks the result with PRIVATENAMESPACE_CHECK.
    if (qEnvironmentVariableIsSet(InNamespaceVariable)) {
        realUdevMonitorInNamespace();
        return;
    }
    PRIVATENAMESPACE_CHECK(privatenamespace::rerun(InNamespaceVariable, QStringLiteral("tst_USBPNPDetector"),
                                                   QStringLiteral("realUdevMonitor")));
}

void tst_USBPNPDetector::realUdevMonitorInNamespace()
{
    // Done before MyDmm creates its detector, whose source is then expected to be an active
    // UdevMonitorSource.
    PRIVATENAMESPACE_CHECK(privatenamespace::pretendUdevDaemon());

    testsupport::FakeSerialPort pty;
    QVERIFY2(!pty.path.isEmpty(), "no pseudo-terminal");
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(pty.path));
    MyDmm dmm;
    USBPNPDetector *detector = dmm.hotPlugDetector();
    QVERIFY(qobject_cast<UdevMonitorSource *>(detector->source()));
    QVERIFY(detector->source()->isActive());
    QVERIFY(dmm.open());
    // Kept in local 8-bit form for the removal message below, then converted back for the
    // comparison with the signal's name.
    const QByteArray portName = dmm.portName().toLocal8Bit();

    QSignalSpy discoveredSpy(detector, &USBPNPDetector::deviceDiscovered);
    QSignalSpy removedSpy(detector, &USBPNPDetector::deviceRemoved);
    QSignalSpy closedSpy(&dmm, &MyDmm::closed);
    QString error;

    // A disk goes away, then a serial port arrives: only the port is heard.
    const UdevSender::Properties disk { { "ACTION", "remove" },
                                        { "DEVPATH", "/devices/virtual/block/sdz" },
                                        { "SUBSYSTEM", "block" },
                                        { "DEVNAME", "/dev/sdz" },
                                        { "SEQNUM", "1" } };
    QVERIFY2(UdevSender::multicast(UdevSender::message(disk), &error), qPrintable(error));
    QVERIFY2(UdevSender::multicast(UdevSender::message(UdevSender::ttyProperties("add", "ttyUSB9", 2)), &error),
             qPrintable(error));
    // Multicast messages reach the monitor through the event loop, hence the wait. The disk
    // removal must give no signal, while the arriving serial port gives exactly one.
    QTRY_COMPARE(discoveredSpy.count(), 1);
    QCOMPARE(spiedName(discoveredSpy, 0), QStringLiteral("ttyUSB9"));
    QCOMPARE(removedSpy.count(), 0);
    QVERIFY(dmm.isOpen());

    // The open port goes away: the connection closes.
    QVERIFY2(UdevSender::multicast(UdevSender::message(UdevSender::ttyProperties("remove", portName, 3)), &error),
             qPrintable(error));
    // Closing also happens from the event loop; the removal signal names the same port that was
    // open.
    QTRY_COMPARE(closedSpy.count(), 1);
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(spiedName(removedSpy, 0), QString::fromLocal8Bit(portName));
    QVERIFY(!dmm.isOpen());
}

QTEST_MAIN(tst_USBPNPDetector)
#include "tst_usbpnpdetector.moc"
