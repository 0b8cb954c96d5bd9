// The meter link end to end: MyDmm on the pseudo-terminal of the meter
// simulator, through QSerialPort and the real line settings.

#include "dmmdata.h"
#include "framefixtures.h"
#include "metersimprocess.h"
#include "mydmm.h"
#include "portfinder.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtTest>

#include <sys/resource.h>

namespace {

struct Seen {
    QString text;
    QString unit;
    QString function;
    QString band;
    int battery = -1;
    bool maxHold = false;
    int record = 0;
    qint64 atMs = 0;
};

// Keeps what the connection emits (and deletes the readings, as their
// receiver must).
class Receiver : public QObject
{
public:
    explicit Receiver(MyDmm *dmm)
    {
        clock.start();
        connect(dmm, &MyDmm::display, this, [this](const DmmData *d) { live.append(take(d)); });
        connect(dmm, &MyDmm::displayStore, this, [this](const DmmData *d) {
            QVERIFY(d->isStored());
            stored.append(take(d));
        });
    }
    Seen take(const DmmData *d)
    {
        Seen s{ d->valueText(0), d->unit().text, d->function(), d->band(), d->batteryLevel(),
                d->isMaxHold(), d->recordNumber(), clock.elapsed() };
        delete d;
        return s;
    }
    QList<Seen> live;
    QList<Seen> stored;
    QElapsedTimer clock;
};

// Ports as a test wants them listed.
class FakePortFinder : public PortFinder
{
public:
    explicit FakePortFinder(const QList<Port> &list) : list(list) {}
    QList<Port> ports() const override { return list; }
    QList<Port> list;
};

// QSerialPort names a device by its path below /dev.
QString portNameOf(const QString &location)
{
    return location.startsWith(QLatin1String("/dev/")) ? location.mid(5) : location;
}

PortFinder::Port port(const QString &location, bool ids, quint16 vid, quint16 pid)
{
    PortFinder::Port p;
    p.name = portNameOf(location);
    p.systemLocation = location;
    p.hasVendorId = p.hasProductId = ids;
    p.vendorId = vid;
    p.productId = pid;
    return p;
}

qint64 cpuMicroseconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

} // namespace

class tst_MeterLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void liveReadings();
    void lineFaults();
    void fixtureReplay();
    void commandsOnTheWire();
    void storedDownload();
    void hangUpClosesOnce();
    void portChosenByUsbIds();
    void noAdapterNoOpen();
};

void tst_MeterLink::initTestCase()
{
    testsupport::installWarningGuard();
    // Stored frames are echoed to the debug output; not needed here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    qunsetenv(MyDmm::PortOverrideVariable);
}

void tst_MeterLink::cleanup()
{
    qunsetenv(MyDmm::PortOverrideVariable);
    TESTSUPPORT_CHECK_WARNINGS();
}

void tst_MeterLink::liveReadings()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "20", "--values", "1.00,OL,-OL,----,-2.5", "--unit", "4",
                                  "--function", "1", "--band", "2", "--battery", "4", "--maxhold", "--zero-blanks" }));
    MyDmm dmm;
    dmm.setSampleRate(0);
    QSignalSpy opened(&dmm, &MyDmm::opened);
    Receiver rx(&dmm);
    QVERIFY(dmm.open());
    QCOMPARE(opened.count(), 1);
    QCOMPARE(dmm.portName(), portNameOf(sim.path));
    QVERIFY(!dmm.open()); // already open

    QTRY_VERIFY_WITH_TIMEOUT(rx.live.size() >= 10, 5000);
    QSet<QString> texts;
    for (const Seen &s : qAsConst(rx.live)) {
        texts.insert(s.text);
        QCOMPARE(s.unit, QStringLiteral("mm"));
        QCOMPARE(s.function, QStringLiteral("Ap"));
        QCOMPARE(s.band, QStringLiteral("10-1kHz"));
        QCOMPARE(s.battery, 2);
        QVERIFY(s.maxHold);
    }
    QCOMPARE(texts, (QSet<QString>{ " 1.00", "    OL", "   -OL", "----", " -2.5" }));
    QVERIFY(rx.stored.isEmpty());

    QSignalSpy closed(&dmm, &MyDmm::closed);
    dmm.close();
    QCOMPARE(closed.count(), 1);
    dmm.close();
    QCOMPARE(closed.count(), 1);
}

// Corrupt frames, noise, split writes and short frames cost readings but
// never yield a wrong one, and the link keeps going.
void tst_MeterLink::lineFaults()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "10", "--value", "7.5", "--split", "--bad-checksum-every", "3",
                                  "--noise-every", "7", "--short-length-every", "4", "--short-frame-every", "5" }));
    MyDmm dmm;
    dmm.setSampleRate(0);
    Receiver rx(&dmm);
    QVERIFY(dmm.open());
    QTRY_VERIFY_WITH_TIMEOUT(rx.live.size() >= 20, 10000);
    for (const Seen &s : qAsConst(rx.live))
        QCOMPARE(s.text, QStringLiteral("  7.5"));
    QVERIFY(dmm.isOpen());
}

// The fixture file served by the simulator reads back as the decoder tests
// expect it: the same texts in the same order, stored rows as stored.
void tst_MeterLink::fixtureReplay()
{
    QString error;
    const QList<FrameFixture> fixtures = framefixtures::load(framefixtures::defaultPath(), &error);
    QVERIFY2(!fixtures.isEmpty(), qPrintable(error));
    QStringList liveTexts;
    QList<int> records;
    for (const FrameFixture &f : fixtures) {
        if (f.kind == QLatin1String("live"))
            liveTexts.append(f.value("text"));
        else if (f.kind == QLatin1String("stored"))
            records.append(f.value("record").toInt());
    }

    MeterSimProcess sim;
    // The first frame goes out once the port is surely open; after the last
    // one the simulator hangs up.
    QVERIFY(startSimulator(sim, { "--fixtures", framefixtures::defaultPath(), "--start-delay", "300", "--period", "5",
                                  "--count", QString::number(fixtures.size()) }));
    MyDmm dmm;
    dmm.setSampleRate(0);
    QSignalSpy closed(&dmm, &MyDmm::closed);
    Receiver rx(&dmm);
    QVERIFY(dmm.open());
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);

    QCOMPARE(rx.live.size(), liveTexts.size());
    for (int i = 0; i < liveTexts.size(); ++i) {
        if (!liveTexts.at(i).isNull())
            QCOMPARE(rx.live.at(i).text, liveTexts.at(i));
    }
    QCOMPARE(rx.stored.size(), records.size());
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(rx.stored.at(i).record, records.at(i));
}

void tst_MeterLink::commandsOnTheWire()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "0" }));
    MyDmm dmm;
    QVERIFY(dmm.open());

    dmm.requestStoredReadings();
    QVERIFY(dmm.sendCommand10());
    dmm.setMeterClock(QDateTime(QDate(2024, 3, 15), QTime(14, 7, 9)));
    dmm.setMeterClock(QDateTime(QDate(2099, 12, 31), QTime(23, 59, 58)));
    dmm.setMeterClock(QDateTime(QDate(2000, 1, 2), QTime(0, 0, 0)));

    const QStringList commands = sim.waitForLog(QStringLiteral("CMD "), 2, 5000);
    QCOMPARE(commands, (QStringList{ "CMD 12 frame=AABB04313201CC", "CMD 10 frame=AABB04313001CA" }));
    const QStringList clocks = sim.waitForLog(QStringLiteral("CLOCK "), 3, 5000);
    QCOMPARE(clocks.size(), 3);
    QCOMPARE(clocks.at(0), QStringLiteral("CLOCK 2024-03-15 14:07:09 frame=AABB093024031514070901FE"));
    QVERIFY2(clocks.at(1).startsWith(QStringLiteral("CLOCK 2099-12-31 23:59:58 ")), qPrintable(clocks.at(1)));
    QVERIFY2(clocks.at(2).startsWith(QStringLiteral("CLOCK 2000-01-02 00:00:00 ")), qPrintable(clocks.at(2)));
    QVERIFY(sim.waitForLog(QStringLiteral("BADFRAME"), 1, 0).isEmpty());
    QVERIFY(sim.waitForLog(QStringLiteral("NOISE"), 1, 0).isEmpty());
}

// "12" brings the stored readings in order and untouched by the sample
// rate, while live readings are paced; the meter's pause shows as a gap.
void tst_MeterLink::storedDownload()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "20", "--stored", "30", "--stored-pace", "2", "--stored-pause-after",
                                  "20", "--stored-pause", "600", "--ascii-digits" }));
    MyDmm dmm;
    dmm.setSampleRate(60000);
    Receiver rx(&dmm);
    QVERIFY(dmm.open());
    dmm.requestStoredReadings();
    QTRY_COMPARE_WITH_TIMEOUT(rx.stored.size(), 30, 10000);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(rx.stored.at(i).record, i + 1);
    QVERIFY(rx.stored.at(20).atMs - rx.stored.at(19).atMs >= 300);
    QVERIFY(rx.live.size() <= 1);
}

// The meter going away (the master side closes) ends the connection once,
// and leaves nothing spinning on a dead descriptor.
void tst_MeterLink::hangUpClosesOnce()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "20", "--hangup-after", "10" }));
    MyDmm dmm;
    dmm.setSampleRate(0);
    QSignalSpy closed(&dmm, &MyDmm::closed);
    Receiver rx(&dmm);
    QVERIFY(dmm.open());
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 5000);
    QVERIFY(!dmm.isOpen());
    QVERIFY(sim.endedCleanly(5000));

    const qint64 cpuBefore = cpuMicroseconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(500);
    const qint64 cpuUsed = cpuMicroseconds() - cpuBefore;
    QCOMPARE(closed.count(), 1);
    QVERIFY2(cpuUsed < wall.elapsed() * 1000 / 2, qPrintable(QStringLiteral("%1 us CPU while idle").arg(cpuUsed)));
    QVERIFY(rx.live.size() <= 10);
}

void tst_MeterLink::portChosenByUsbIds()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "20" }, false));
    MyDmm dmm;
    dmm.setSampleRate(0);
    dmm.setPortFinder(new FakePortFinder({ port("/dev/nonexistent-a", false, 0, 0),
                                           port("/dev/nonexistent-b", true, 0x1A86, 0x7524),
                                           port(sim.path, true, 0x1A86, 0x7523),
                                           port("/dev/nonexistent-c", true, 0x1A86, 0x7523) }));
    Receiver rx(&dmm);
    QVERIFY(dmm.open());
    QCOMPARE(dmm.portName(), portNameOf(sim.path));
    QTRY_VERIFY_WITH_TIMEOUT(!rx.live.isEmpty(), 5000);

    // Removal of another port leaves the link open; of its own closes it.
    QSignalSpy closed(&dmm, &MyDmm::closed);
    HIDDeviceInfo other;
    other.deviceName = QStringLiteral("ttyUSB9");
    dmm.slotUSBRemoved(other);
    QVERIFY(dmm.isOpen());
    HIDDeviceInfo own;
    own.deviceName = dmm.portName();
    dmm.slotUSBRemoved(own);
    QVERIFY(!dmm.isOpen());
    QCOMPARE(closed.count(), 1);
}

void tst_MeterLink::noAdapterNoOpen()
{
    MeterSimProcess sim;
    QVERIFY(startSimulator(sim, { "--period", "20" }, false));
    MyDmm dmm;
    QSignalSpy opened(&dmm, &MyDmm::opened);
    dmm.setPortFinder(new FakePortFinder({ port(sim.path, false, 0x1A86, 0x7523),
                                           port(sim.path, true, 0x10C4, 0xEA80) }));
    QVERIFY(!dmm.open());
    // The adapter's ids on a port that does not open.
    dmm.setPortFinder(new FakePortFinder({ port("/dev/nonexistent-meter", true, 0x1A86, 0x7523) }));
    QVERIFY(!dmm.open());
    QVERIFY(!dmm.isOpen());
    QCOMPARE(opened.count(), 0);
    QVERIFY(!dmm.sendCommand10());
}

QTEST_GUILESS_MAIN(tst_MeterLink)
#include "tst_meterlink.moc"
