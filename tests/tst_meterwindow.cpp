// The meter's side of the main window: the Meter menu, the status line,
// and reconnecting a meter that went away, driven through the window with a
// pseudo-terminal or the simulator as the meter.

#include "chartline.h"
#include "dlgdownload.h"
#include "dlgsynctime.h"
#include "dmmchart.h"
#include "dmmdata.h"
#include "fakehotplugsource.h"
#include "framebuilder.h"
#include "itemdata.h"
#include "metersimprocess.h"
#include "modalanswerer.h"
#include "mydmm.h"
#include "portfinder.h"
#include "reconnector.h"
#include "statusline.h"
#include "testsupport.h"
#include "tvitemmodel.h"
#include "usbpnpdetector.h"
#include "widget.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QtTest>

namespace {

using testsupport::WindowFixture;

// Lists what the test puts in `listed`, as the system would list ports.
struct ListedPorts : PortFinder {
    // Keeps a pointer to the test's list rather than a copy, so clearing, appending or prepending
    // to that list later changes what the next ports() call returns without handing the meter a
    // new finder; the list must outlive the meter's use of this finder.
    explicit ListedPorts(const QList<Port> *listed) : listed(listed) {}
    QList<Port> ports() const override { return *listed; }
    const QList<Port> *listed;
};

// Builds a port entry carrying the adapter's own vendor and product ids, so the meter's USB search
// accepts it; the serial number and USB socket path are what let the reconnect tests tell one
// adapter from another.
PortFinder::Port adapter(const QString &location, const QString &serial, const QString &usbPath)
{
    PortFinder::Port p;
    p.name = location.mid(5); // "pts/3" for "/dev/pts/3"
    p.systemLocation = location;
    p.hasVendorId = p.hasProductId = true;
    p.vendorId = MyDmm::AdapterVendorId;
    p.productId = MyDmm::AdapterProductId;
    p.serialNumber = serial;
    p.usbPortPath = usbPath;
    return p;
}

// Reads the status text by the widget's object name, so the window must keep naming its StatusLine
// "statusLine".
QString statusText(Widget &w)
{
    return w.findChild<StatusLine *>(QStringLiteral("statusLine"))->text();
}

} // namespace

class TestMeterWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void meterMenuReachesTheCommands();
    // QtTest runs statusLine once for each row this adds, and sameAdapterComesBack once for each
    // row of its own data function.
    void statusLine_data();
    void statusLine();
    void simulatorComesBackOnItsPath();
    void sameAdapterComesBack_data();
    void sameAdapterComesBack();
};

void TestMeterWindow::initTestCase()
{
    // Warnings are collected here and checked after every test function by
    // TESTSUPPORT_CHECK_WARNINGS in cleanup().
    testsupport::installWarningGuard(testsupport::WarningMode::Collect, testsupport::offscreenPlatformWarnings());
    // Registers the pointer type so ItemData pointers can be carried in signal arguments Qt has to
    // store, such as queued connections or a QSignalSpy.
    qRegisterMetaType<ItemData *>();
}

void TestMeterWindow::init()
{
    // The "unplug" step sets the override to a path that never opens; clearing it before each test
    // keeps that from reaching the next test's connect.
    qunsetenv(MyDmm::PortOverrideVariable);
}

void TestMeterWindow::cleanup()
{
    TESTSUPPORT_CHECK_WARNINGS();
}

void TestMeterWindow::meterMenuReachesTheCommands()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "0", "--stored", "3", "--stored-pace", "10" }));
    WindowFixture fixture(WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());

    const auto menus = w.menuBar()->actions();
    // The Meter menu is expected as the second entry of the menu bar.
    QCOMPARE(menus.at(1)->text(), QStringLiteral("&Meter"));
    QStringList texts;
    for (QAction *entry : menus.at(1)->menu()->actions())
        texts << entry->text();
    // Shown without the ampersand that underlines each entry's letter.
    QCOMPARE(texts, (QStringList { QStringLiteral("&Download stored readings\u2026"),
                                   QStringLiteral("Set meter &clock\u2026") }));
    // Actions are looked up by object name, so renaming them in the form breaks these tests.
    QAction *download = fixture.action("actionMeterDownload");
    QAction *clock = fixture.action("actionMeterSyncTime");
    // Both need the meter.
    QVERIFY(!download->isEnabled());
    QVERIFY(!clock->isEnabled());
    // Connecting enables both actions, and disconnecting at the end disables them again.
    fixture.action("actionConnect")->trigger();
    QVERIFY(w.meter()->isOpen());
    QVERIFY(download->isEnabled());
    QVERIFY(clock->isEnabled());

    // The download's progress dialog is modal: it is dismissed once the
    // meter's three readings are filed.
    testsupport::whenModal<DlgDownload>([&w](DlgDownload *dialog) {
        // The polling timer is parented to the dialog, so it is deleted along with the dialog.
        auto *wait = new QTimer(dialog);
        QObject::connect(wait, &QTimer::timeout, dialog, [&w, dialog] {
            // The model's first row is checked first, so currentActiveItem() is only read once the
            // download has filed an item.
            if (w.itemTreeModel()->index(0, 0).isValid() && w.currentActiveItem()->readingCount() == 3)
                dialog->reject();
        });
        wait->start(20);
    }, &w);
    // Returns only once the modal dialog has been rejected, so the checks that follow see the
    // finished download.
    download->trigger();
    QCOMPARE(w.currentActiveItem()->name(), QStringLiteral("Store Data"));
    QCOMPARE(w.currentActiveItem()->readingCount(), 3);
    // The download has to have sent command 12 to the simulator exactly once.
    QCOMPARE(sim.waitForLog(QStringLiteral("CMD 12"), 1, 2000).size(), 1);

    clock->trigger();
    // The clock action opens a dlgSyncTime as a child of the window; exactly one must exist.
    QCOMPARE(w.findChildren<dlgSyncTime *>().size(), 1);

    fixture.action("actionDisconnect")->trigger();
    QVERIFY(!download->isEnabled());
    QVERIFY(!clock->isEnabled());
}

void TestMeterWindow::statusLine_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected"); // a pattern: PORT and TIME stand for the port and a time of day

    // Suffix shown whenever nothing is recording, appended to the expected texts below.
    const QString none = QStringLiteral(" \u2014 Not recording");
    QTest::newRow("at start") << QStringList() << "Not connected" + none;
    QTest::newRow("connected") << QStringList { "connect" } << "Connected to PORT" + none;
    QTest::newRow("one reading") << QStringList { "connect", "start", "feed 0" }
                                 << "Connected to PORT \u2014 Recording into Measure1: 1 reading over 0:00:00";
    // Readings stamped at 0, 1500 and 125400 ms span 125.4 s, shown as 0:02:05 with a count of
    // three.
    QTest::newRow("readings over a while")
        << QStringList { "connect", "start", "feed 0", "feed 1500", "feed 125400" }
        << "Connected to PORT \u2014 Recording into Measure1: 3 readings over 0:02:05";
    QTest::newRow("stopped") << QStringList { "connect", "start", "feed 0", "stop" } << "Connected to PORT" + none;
    QTest::newRow("disconnected while recording") << QStringList { "connect", "start", "disconnect" }
                                                  << "Not connected" + none;
    QTest::newRow("unplugged, awaited") << QStringList { "connect", "start", "unplug" }
                                        << "Meter unplugged at TIME \u2014 Waiting for it to come back" + none;
    QTest::newRow("unplugged, not awaited") << QStringList { "no reconnect", "connect", "start", "unplug" }
                                            << "Meter unplugged at TIME" + none;
    // With finite recording and a limit of one sample point, the two readings fed reach it and the
    // line reports recording as paused.
    QTest::newRow("limit") << QStringList { "limit 1", "connect", "start", "feed 0", "feed 1000" }
                           << "Connected to PORT \u2014 Sample-point limit reached: recording paused";
    // A save state is appended after the recording part, even with no meter connected.
    QTest::newRow("saved") << QStringList { "save Saved" } << "Not connected" + none + " \u2014 Saved";
}

void TestMeterWindow::statusLine()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    WindowFixture fixture;
    QVERIFY(fixture.isValid());
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    // The fake hot-plug source lets the test announce the meter's port as unplugged or plugged in.
    auto *source = new FakeHotPlugSource;
    w.meter()->hotPlugDetector()->setSource(source);
    // Base time for the "feed" steps; each step's argument is added to it in milliseconds.
    const QDateTime t0 = QDateTime::currentDateTime();

    for (const QString &step : qAsConst(steps)) {
        // Everything after the first space, e.g. "1500" for "feed 1500"; empty for one-word steps.
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (step == QLatin1String("connect")) {
            fixture.action("actionConnect")->trigger();
            QVERIFY(w.meter()->isOpen());
        } else if (step == QLatin1String("start")) {
            fixture.action("actionStart")->trigger();
        } else if (step == QLatin1String("stop")) {
            fixture.action("actionStop")->trigger();
        } else if (step == QLatin1String("disconnect")) {
            fixture.action("actionDisconnect")->trigger();
        } else if (step == QLatin1String("unplug")) {
            // The port does not come back during the test.
            qputenv(MyDmm::PortOverrideVariable, "/nonexistent/tty");
            // Naming the meter's own port is what makes the meter close, as a removal of another
            // port would leave it open.
            source->unplug(w.meter()->portName());
            QVERIFY(!w.meter()->isOpen());
        } else if (step == QLatin1String("no reconnect")) {
            // With reconnecting off, the status line does not add that it is waiting for the
            // meter.
            w.reconnector()->setEnabled(false);
        } else if (step.startsWith(QLatin1String("feed "))) {
            // A " 1.00" frame goes through the meter's own decoder, gets a fixed time stamp and is
            // emitted as if read from the port.
            DmmData *reading = w.meter()->decodeLiveReading(framebuilder::ReadingFrame(" 1.00").live());
            reading->setDateTime(t0.addMSecs(arg.toInt()));
            emit w.meter()->display(reading);
        } else if (step.startsWith(QLatin1String("limit "))) {
            w.meter()->setInfinite(false);
            w.meter()->setSamplePoints(arg.toInt());
        } else if (step.startsWith(QLatin1String("save "))) {
            w.statusLine()->setSaveState(arg);
        } else {
            // An unknown step fails the test and names itself.
            QFAIL(qPrintable(step));
        }
    }

    // The expected text is escaped first; PORT and TIME are plain letters, so they survive
    // escaping and can then be swapped for the escaped port path and an hh:mm:ss pattern.
    QString pattern = QRegularExpression::escape(expected);
    pattern.replace(QLatin1String("PORT"), QRegularExpression::escape(fixture.port()->path));
    pattern.replace(QLatin1String("TIME"), QLatin1String("\\d\\d:\\d\\d:\\d\\d"));
    // Anchored at both ends, so the whole status text has to match, not just a part of it.
    const QRegularExpression shown(QLatin1Char('^') + pattern + QLatin1Char('$'));
    // Retried until the pattern matches or the timeout passes.
    QTRY_VERIFY2(shown.match(statusText(w)).hasMatch(), qPrintable(statusText(w)));
    // Read to assistive technology as the status with the text.
    QAccessibleInterface *status = QAccessible::queryAccessibleInterface(w.statusLine());
    QVERIFY(status);
    QCOMPARE(status->text(QAccessible::Name), QStringLiteral("Status"));
    // The accessible description has to carry the same text that is shown.
    QCOMPARE(status->text(QAccessible::Description), statusText(w));
}

void TestMeterWindow::simulatorComesBackOnItsPath()
{
    // The simulator ends and a new one starts on the same link, as a meter
    // unplugged and plugged in again.
    QTemporaryDir dir;
    // Both simulators are started with the same arguments, so the second one appears at the same
    // link path as the first.
    const QString link = dir.filePath(QStringLiteral("meter"));
    const QStringList args { "--period", "50", "--link", link };
    MeterSimProcess first;
    QVERIFY(startSimulator(first, args));
    QCOMPARE(first.path, link);
    WindowFixture fixture(WindowFixture::Port::AsSet);
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    fixture.find<QTabWidget>("tabWidget")->setCurrentIndex(1); // the chart
    fixture.action("actionConnect")->trigger();
    QVERIFY(w.meter()->isOpen());
    fixture.action("actionStart")->trigger();
    ItemData *item = w.currentActiveItem();
    QTRY_VERIFY(item->readingCount() >= 3);

    first.stop();
    // The lost connection closes at once, as always.
    QTRY_VERIFY(!w.meter()->isOpen());
    QVERIFY(!w.isRecording());
    QVERIFY(fixture.action("actionConnect")->isEnabled());
    QVERIFY(!fixture.action("actionStop")->isEnabled());
    QTRY_VERIFY(statusText(w).startsWith(QStringLiteral("Meter unplugged at ")));
    // While the reconnector watches, waiting two poll intervals with nothing behind the path has
    // to leave the meter closed.
    QVERIFY(w.reconnector()->isWatching());
    // Reading count at the break; the gap is expected at exactly this index.
    const int before = item->readingCount();
    QTest::qWait(2 * Reconnector::PollInterval);
    QVERIFY(!w.meter()->isOpen());

    MeterSimProcess second;
    QVERIFY(startSimulator(second, args));
    QTRY_VERIFY(w.meter()->isOpen());
    QVERIFY(w.isRecording());
    // Recording resumes in the same item rather than starting a new one.
    QCOMPARE(w.currentActiveItem(), item);
    QVERIFY(fixture.action("actionStop")->isEnabled());
    QVERIFY(!fixture.action("actionStart")->isEnabled());
    QTRY_VERIFY(item->readingCount() >= before + 3);
    // One gap, at the index where the second run's readings begin; e.g. with five readings before
    // the break, gaps() is {5}.
    QCOMPARE(item->gaps(), QVector<int> { before });
    QTRY_VERIFY(statusText(w).contains(QStringLiteral("Recording into Measure1")));

    auto *chart = fixture.find<DMMChart>("chart");
    QTRY_COMPARE(chart->chartLines().at(0)->count(), item->readingCount());
    // The chart is painted once before its gap marks are compared with the item's gaps.
    chart->grab();
    QCOMPARE(chart->gapMarks(), QVector<int> { before });
}

void TestMeterWindow::sameAdapterComesBack_data()
{
    QTest::addColumn<QString>("serial");  // of the adapter that comes back
    QTest::addColumn<QString>("usbPath"); // and where it is plugged in
    QTest::addColumn<bool>("other");      // another adapter is plugged in too
    QTest::addColumn<bool>("reconnects");

    // The first adapter had serial A1 in socket 1-1: a matching serial or, with no serial, a
    // matching socket reconnects; an unknown serial only reconnects when it is the only adapter
    // listed.
    QTest::newRow("same serial, other socket") << "A1" << "1-2" << true << true;
    QTest::newRow("same socket, no serial") << "" << "1-1" << true << true;
    QTest::newRow("another adapter beside an unknown one") << "C3" << "1-3" << true << false;
    QTest::newRow("the only adapter") << "C3" << "1-3" << false << true;
}

void TestMeterWindow::sameAdapterComesBack()
{
    QFETCH(QString, serial);
    QFETCH(QString, usbPath);
    QFETCH(bool, other);
    QFETCH(bool, reconnects);

    // A pseudo-terminal stands in for the meter; an empty path means none could be made.
    testsupport::FakeSerialPort pty;
    QVERIFY(!pty.path.isEmpty());
    WindowFixture fixture(WindowFixture::Port::AsSet); // no override: the USB search
    Widget &w = *fixture.window();
    QVERIFY(fixture.show());
    QList<PortFinder::Port> listed { adapter(pty.path, QStringLiteral("A1"), QStringLiteral("1-1")) };
    // The finder reads `listed` live, so the edits below are what the meter sees on its next
    // search.
    w.meter()->setPortFinder(new ListedPorts(&listed));
    auto *source = new FakeHotPlugSource;
    w.meter()->hotPlugDetector()->setSource(source);
    fixture.action("actionConnect")->trigger();
    QVERIFY(w.meter()->isOpen());
    fixture.action("actionStart")->trigger();
    ItemData *item = w.currentActiveItem();
    // Two readings are emitted directly, giving a known count before the unplug.
    for (int i = 0; i < 2; ++i)
        emit w.meter()->display(w.meter()->decodeLiveReading(framebuilder::ReadingFrame(" 1.00").live()));
    QCOMPARE(item->readingCount(), 2);

    source->unplug(w.meter()->portName());
    QVERIFY(!w.meter()->isOpen());
    listed.clear();
    // With the list empty, an immediate attempt finds no adapter and fails.
    QVERIFY(!w.reconnector()->tryNow());

    // The adapter is back; the arrival is acted on at once.
    listed << adapter(pty.path, serial, usbPath);
    if (other)
        listed.prepend(adapter(QStringLiteral("/dev/nonexistent-tty"), QStringLiteral("B2"), QStringLiteral("2-1")));
    source->plug(listed.last().name);
    // The plug event is handled at once, so the outcome is checked without waiting.
    QCOMPARE(w.meter()->isOpen(), reconnects);
    QCOMPARE(w.isRecording(), reconnects);
    QCOMPARE(w.reconnector()->isWatching(), !reconnects);
    if (!reconnects)
        return;
    emit w.meter()->display(w.meter()->decodeLiveReading(framebuilder::ReadingFrame(" 2.00").live()));
    QCOMPARE(item->readingCount(), 3);
    // The third reading joins the same item, with a gap recorded at index 2 where the break fell.
    QCOMPARE(item->gaps(), QVector<int> { 2 });
}

// A full application object is created, as the window's widgets need one.
QTEST_MAIN(TestMeterWindow)
#include "tst_meterwindow.moc"
