// MyDmm's frame assembly, command frames and sampling gate. Bytes are fed
// to slotSerialDevRead directly; where the connection must be open (the
// sample timer runs only then) it is opened on the meter simulator.

#include "dmmdata.h"
#include "fakeserialport.h"
#include "framebuilder.h"
#include "framefixtures.h"
#include "metersimprocess.h"
#include "mydmm.h"
#include "portfinder.h"
#include "readpacer.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <QAbstractEventDispatcher>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records what the connection emits, as "L:<value text>" for live readings
// and "S:<record number>" for stored ones, and takes ownership as the
// main window would.
class Receiver : public QObject
{
public:
    explicit Receiver(MyDmm *dmm)
    {
        connect(dmm, &MyDmm::display, this, [this](const DmmData *d) {
            seen.append(QStringLiteral("L:") + d->valueText(0));
            delete d;
        });
        connect(dmm, &MyDmm::displayStore, this, [this](const DmmData *d) {
            seen.append(QStringLiteral("S:%1").arg(d->recordNumber()));
            delete d;
        });
    }
    int live() const { return seen.filter(QRegularExpression(QStringLiteral("^L:"))).size(); }
    int stored() const { return seen.filter(QRegularExpression(QStringLiteral("^S:"))).size(); }
    QStringList seen;
};

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

} // namespace

// MyDmm's command framing, private to the class.
struct MyDmmTestAccess
{
    static QByteArray buildFrame(const QByteArray &payload) { return MyDmm::buildFrame(payload); }
    static QByteArray clockPayload(const QDateTime &dt) { return MyDmm::clockPayload(dt); }
};

class tst_MyDmm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void framing_data();
    void framing();
    void byteAtATime();
    void framesWithoutReading_data();
    void framesWithoutReading();
    void builtFramesAreTheMeters();

    void commandFrames_data();
    void commandFrames();
    void clockYearIsBcd();
    void nothingSentWhileClosed();

    void sampleGate();
    void sampleRateZeroOrNegativePassesAll_data();
    void sampleRateZeroOrNegativePassesAll();

    void openFailureReasons();
    void streamReadByTicks();
    void streamSampledByArrival();
    void lineHungUpWhileTicking();

private:
    QByteArray frame(const QString &name) const;
    QList<FrameFixture> fixtures;
};

void tst_MyDmm::initTestCase()
{
    testsupport::installWarningGuard();
    // Stored frames are echoed to the debug output; not needed here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QString error;
    fixtures = framefixtures::load(framefixtures::defaultPath(), &error);
    QVERIFY2(!fixtures.isEmpty(), qPrintable(error));
    qunsetenv(MyDmm::PortOverrideVariable);
}

void tst_MyDmm::cleanup()
{
    qunsetenv(MyDmm::PortOverrideVariable);
    TESTSUPPORT_CHECK_WARNINGS();
}

QByteArray tst_MyDmm::frame(const QString &name) const
{
    for (const FrameFixture &f : fixtures) {
        if (f.name == name)
            return f.frame;
    }
    qFatal("no fixture %s", qPrintable(name));
}

// The frames the tests and benchmarks build are byte for byte the meter's.
void tst_MyDmm::builtFramesAreTheMeters()
{
    using framebuilder::ReadingFrame;
    QCOMPARE(ReadingFrame(" 1.23").indicators(1).live().toHex(' '), frame(QStringLiteral("live example")).toHex(' '));
    QCOMPARE(ReadingFrame("  -OL").band(2).unit(4).function(4).battery(4).stored(123).toHex(' '),
             frame(QStringLiteral("stored example")).toHex(' '));
}

void tst_MyDmm::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected");

    const QByteArray live = frame(QStringLiteral("live example"));       // " 1.23"
    const QByteArray stored = frame(QStringLiteral("stored example"));   // record 123
    QByteArray badSum = frame(QStringLiteral("over-range"));
    badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) + 1);

    QTest::newRow("two frames in one chunk") << QList<QByteArray>{ live + stored }
                                             << QStringList{ "L: 1.23", "S:123" };
    QTest::newRow("split after the length byte") << QList<QByteArray>{ live.left(3), live.mid(3) + stored.left(10), stored.mid(10) }
                                                 << QStringList{ "L: 1.23", "S:123" };
    QTest::newRow("bad header drops a good frame behind it") << QList<QByteArray>{ fromHex("0102030405") + live, stored }
                                                               << QStringList{ "S:123" };
    QTest::newRow("short junk joins the next chunk") << QList<QByteArray>{ fromHex("55AA"), live, stored }
                                                     << QStringList{ "S:123" };
    QTest::newRow("header after one junk byte") << QList<QByteArray>{ fromHex("00") + live, stored }
                                                << QStringList{ "S:123" };
    QTest::newRow("bad checksum drops only its frame") << QList<QByteArray>{ badSum + stored + live }
                                                       << QStringList{ "S:123", "L: 1.23" };
    QTest::newRow("length byte 0") << QList<QByteArray>{ fromHex("ABCD00") + live } << QStringList{ "L: 1.23" };
    QTest::newRow("length byte 3") << QList<QByteArray>{ fromHex("ABCD03") + live } << QStringList{ "L: 1.23" };
    QTest::newRow("length byte 5") << QList<QByteArray>{ fromHex("ABCD050000") + live } << QStringList{ "L: 1.23" };
    QTest::newRow("length byte 5 alone, frame later") << QList<QByteArray>{ fromHex("ABCD050000"), live }
                                                      << QStringList{ "L: 1.23" };
}

void tst_MyDmm::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);

    MyDmm dmm;
    dmm.setSampleRate(0);
    Receiver rx(&dmm);
    for (const QByteArray &c : chunks)
        dmm.slotSerialDevRead(c);
    QCOMPARE(rx.seen, expected);

    // Whatever came before, the link takes up the next good frame.
    dmm.slotSerialDevRead(frame(QStringLiteral("minus sign is a number")));
    QCOMPARE(rx.seen, expected + QStringList{ "L:-1.23" });
}

void tst_MyDmm::byteAtATime()
{
    MyDmm dmm;
    dmm.setSampleRate(0);
    Receiver rx(&dmm);
    const QByteArray stream = frame(QStringLiteral("live example")) + frame(QStringLiteral("stored example"));
    for (int i = 0; i < stream.size(); ++i) {
        dmm.slotSerialDevRead(stream.mid(i, 1));
        // Each frame is dispatched exactly when its last byte arrives.
        const int done = (i >= 19 ? 1 : 0) + (i >= 39 ? 1 : 0);
        QCOMPARE(rx.seen.size(), done);
    }
    QCOMPARE(rx.seen, (QStringList{ "L: 1.23", "S:123" }));
}

void tst_MyDmm::framesWithoutReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const FrameFixture &f : qAsConst(fixtures)) {
        if (f.kind == QLatin1String("short") || f.kind == QLatin1String("other"))
            QTest::newRow(qPrintable(f.name)) << f.frame;
    }
}

// Checked frames that carry no reading are consumed without a signal, and
// the frame behind them is read as usual.
void tst_MyDmm::framesWithoutReading()
{
    QFETCH(QByteArray, bytes);
    MyDmm dmm;
    dmm.setSampleRate(0);
    Receiver rx(&dmm);
    dmm.slotSerialDevRead(bytes + frame(QStringLiteral("live example")));
    QCOMPARE(rx.seen, QStringList{ "L: 1.23" });
}

void tst_MyDmm::commandFrames_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("clock 2024-03-15 14:07:09")
        << MyDmmTestAccess::clockPayload(QDateTime(QDate(2024, 3, 15), QTime(14, 7, 9)))
        << fromHex("AABB093024031514070901FE");
    QTest::newRow("command 10") << QByteArray("10") << fromHex("AABB04313001CA");
    QTest::newRow("command 12") << QByteArray("12") << fromHex("AABB04313201CC");
    QTest::newRow("empty payload") << QByteArray() << fromHex("AABB020167");
}

void tst_MyDmm::commandFrames()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QCOMPARE(MyDmmTestAccess::buildFrame(payload).toHex(' '), expected.toHex(' '));
}

void tst_MyDmm::clockYearIsBcd()
{
    for (int year = 2000; year <= 2099; ++year) {
        const QByteArray p = MyDmmTestAccess::clockPayload(QDateTime(QDate(year, 12, 31), QTime(23, 59, 58)));
        // The two-digit year written in decimal reads as its BCD in hex.
        const QByteArray expected = QByteArray::fromHex("30" + QByteArray::number(year - 2000).rightJustified(2, '0') + "1231235958");
        QCOMPARE(p.toHex(' '), expected.toHex(' '));
    }
}

void tst_MyDmm::nothingSentWhileClosed()
{
    MyDmm dmm;
    QVERIFY(!dmm.isOpen());
    QVERIFY(!dmm.sendFrame("12"));
    QVERIFY(!dmm.sendCommand10());
    dmm.requestStoredReadings();
    dmm.setMeterClock(QDateTime::currentDateTime());
    QVERIFY(!dmm.isOpen());
}

// The gate needs the sample timer, which runs only while the port is open.
void tst_MyDmm::sampleGate()
{
    MeterSimProcess sim;
    QString error;
    QVERIFY2(sim.start({ "--period", "0" }, &error), qPrintable(error));
    qputenv(MyDmm::PortOverrideVariable, sim.path.toLocal8Bit());

    MyDmm dmm;
    dmm.setSampleRate(100);
    Receiver rx(&dmm);
    QVERIFY(dmm.open());

    const QByteArray live = frame(QStringLiteral("live example"));
    const QByteArray stored = frame(QStringLiteral("stored example"));
    auto feedFor = [&](int ms) {
        QElapsedTimer t;
        t.start();
        int fed = 0;
        while (t.elapsed() < ms) {
            dmm.slotSerialDevRead(live + stored);
            ++fed;
            QTest::qWait(10);
        }
        return fed;
    };

    // About one live reading per 100 ms period; every stored reading.
    int fed = feedFor(1000);
    QVERIFY2(rx.live() >= 6 && rx.live() <= 13, qPrintable(QString::number(rx.live())));
    QCOMPARE(rx.stored(), fed);

    // A new rate while open takes effect at once.
    rx.seen.clear();
    dmm.setSampleRate(300);
    fed = feedFor(1000);
    QVERIFY2(rx.live() >= 2 && rx.live() <= 5, qPrintable(QString::number(rx.live())));
    QCOMPARE(rx.stored(), fed);

    dmm.close();
}

void tst_MyDmm::sampleRateZeroOrNegativePassesAll_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("setWhileOpen");
    QTest::newRow("0 before open") << 0 << false;
    QTest::newRow("0 while open") << 0 << true;
    QTest::newRow("negative before open") << -5 << false;
    QTest::newRow("negative while open") << -5 << true;
}

void tst_MyDmm::sampleRateZeroOrNegativePassesAll()
{
    QFETCH(int, rate);
    QFETCH(bool, setWhileOpen);

    MeterSimProcess sim;
    QString error;
    QVERIFY2(sim.start({ "--period", "0" }, &error), qPrintable(error));
    qputenv(MyDmm::PortOverrideVariable, sim.path.toLocal8Bit());

    MyDmm dmm;
    Receiver rx(&dmm);
    if (!setWhileOpen)
        dmm.setSampleRate(rate);
    QVERIFY(dmm.open());
    if (setWhileOpen)
        dmm.setSampleRate(rate);
    for (int i = 0; i < 20; ++i) {
        dmm.slotSerialDevRead(frame(QStringLiteral("live example")));
        QTest::qWait(2);
    }
    QCOMPARE(rx.live(), 20);
}

// Why open() failed, on real terminals: a denied one is opened with the
// effective ids of an unprivileged user (the ids the kernel checks), a busy
// one is held by another connection.
void tst_MyDmm::openFailureReasons()
{
    testsupport::FakeSerialPort pty;
    QVERIFY(!pty.path.isEmpty());
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(pty.path));

    MyDmm holder;
    QVERIFY(holder.open());
    QCOMPARE(holder.lastOpenError(), MyDmm::NoOpenError);
    QVERIFY(!holder.open());
    QCOMPARE(holder.lastOpenError(), MyDmm::AlreadyOpen);

    MyDmm second;
    QSignalSpy opened(&second, &MyDmm::opened);
    QVERIFY(!second.open());
    QCOMPARE(second.lastOpenError(), MyDmm::PortBusy);
    QCOMPARE(second.lastOpenErrorPort(), pty.path);
    holder.close();
    QVERIFY(second.open());
    QCOMPARE(second.lastOpenError(), MyDmm::NoOpenError);
    second.close();

    QVERIFY(::fchmod(pty.slave, 0600) == 0);
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        QVERIFY(::setegid(nobody) == 0);
        QVERIFY(::seteuid(nobody) == 0);
        const bool ok = second.open();
        QVERIFY(::seteuid(0) == 0);
        QVERIFY(::setegid(0) == 0);
        QVERIFY(!ok);
        QCOMPARE(second.lastOpenError(), MyDmm::PermissionDenied);
        QCOMPARE(second.lastOpenErrorPort(), pty.path);
    } else if (::access(QFile::encodeName(pty.path).constData(), R_OK | W_OK) == 0) {
        QSKIP("this user may open any terminal");
    } else {
        QVERIFY(!second.open());
        QCOMPARE(second.lastOpenError(), MyDmm::PermissionDenied);
    }
    QCOMPARE(opened.count(), 1);

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
    qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(missing));
    QVERIFY(!second.open());
    QCOMPARE(second.lastOpenError(), MyDmm::OpenFailed);
    QCOMPARE(second.lastOpenErrorPort(), missing);
    QVERIFY(!second.lastOpenErrorText().isEmpty());

    // No adapter at all.
    struct NoPorts : PortFinder {
        QList<Port> ports() const override { return {}; }
    };
    qunsetenv(MyDmm::PortOverrideVariable);
    second.setPortFinder(new NoPorts);
    QVERIFY(!second.open());
    QCOMPARE(second.lastOpenError(), MyDmm::NoPortFound);
    QVERIFY(second.lastOpenErrorPort().isEmpty());
}

namespace {

QByteArray numberedFrame(int i)
{
    return framebuilder::ReadingFrame(QByteArray::number(i).rightJustified(5, ' ')).live();
}

// Writes numbered live frames to a terminal at the meter's pace (96 a
// second), on a thread of its own so that the test's event loop wakes only
// for what the connection asks.
class LineWriter
{
public:
    LineWriter(int fd, int count) : fd(fd), count(count) { }
    ~LineWriter() { stop(); }
    void start()
    {
        clock.start();
        thread = std::thread([this] {
            for (int i = 0; i < count && !stopping; ++i) {
                const QByteArray f = numberedFrame(i);
                if (::write(fd, f.constData(), size_t(f.size())) != f.size())
                    return;
                std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 96));
            }
            spanMs = clock.elapsed();
        });
    }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
    std::atomic<qint64> spanMs { -1 };

private:
    int fd;
    int count;
    QElapsedTimer clock;
    std::thread thread;
    std::atomic<bool> stopping { false };
};

// A connection to a terminal of its own; the test holds the meter's side.
struct TerminalLink
{
    explicit TerminalLink(int sampleRate)
    {
        qputenv(MyDmm::PortOverrideVariable, QFile::encodeName(pty.path));
        dmm.setSampleRate(sampleRate);
    }
    testsupport::FakeSerialPort pty;
    MyDmm dmm;
};

} // namespace

// A line streaming at the meter's pace is read by ticks, not frame by
// frame: the event loop wakes for a fraction of the frames, each frame is
// dated by when it came, and the port goes back to its notifier when the
// stream stops.
void tst_MyDmm::streamReadByTicks()
{
    TerminalLink link(0);
    QVERIFY(!link.pty.path.isEmpty());
    testsupport::FakeSerialPort &pty = link.pty;
    MyDmm &dmm = link.dmm;
    QVERIFY(dmm.open());

    const int frames = 150;
    QStringList texts;
    QList<QDateTime> times;
    QEventLoop loop;
    connect(&dmm, &MyDmm::display, &loop, [&](const DmmData *d) {
        texts << d->valueText(0).trimmed();
        times << d->dateTime();
        delete d;
        if (texts.size() == frames)
            loop.quit();
    });
    int wakes = 0;
    const auto counting = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                                  &loop, [&] { ++wakes; });
    LineWriter writer(pty.master, frames);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    writer.start();
    loop.exec();
    disconnect(counting);
    writer.stop();

    QCOMPARE(texts.size(), frames);
    for (int i = 0; i < frames; ++i)
        QCOMPARE(texts.at(i), QString::number(i));
    // A wake per frame would be 150 and more; a tick and a read by the
    // notifier after each, some 64.
    QVERIFY2(wakes < frames / 3, qPrintable(QString::number(wakes)));
    QVERIFY(dmm.readPacer()->tickReads() > 0);
    for (int i = 1; i < frames; ++i)
        QVERIFY2(times.at(i) > times.at(i - 1), qPrintable(QString::number(i)));
    const qint64 span = times.first().msecsTo(times.last());
    // The last read dates its frames up to a tick late.
    QVERIFY2(qAbs(span - writer.spanMs) < ReadPacer::Tick + 100,
             qPrintable(QStringLiteral("%1 %2").arg(span).arg(writer.spanMs)));

    // Quiet: the notifier has the port again and a lone frame comes at once.
    QTRY_VERIFY(!dmm.readPacer()->isTicking());
    const QByteArray f = numberedFrame(frames);
    QCOMPARE(::write(pty.master, f.constData(), size_t(f.size())), ssize_t(f.size()));
    QTRY_COMPARE(texts.size(), frames + 1);
    QCOMPARE(texts.last(), QString::number(frames));
    // A slow line, ten frames a second, is read as its frames come.
    for (int i = 1; i <= 5; ++i) {
        QTest::qWait(100);
        const QByteArray slow = numberedFrame(frames + i);
        QCOMPARE(::write(pty.master, slow.constData(), size_t(slow.size())), ssize_t(slow.size()));
        QTRY_COMPARE(texts.size(), frames + 1 + i);
        QVERIFY(!dmm.readPacer()->isTicking());
    }
}

// With a sample rate, the reading kept is the first frame that came after
// the sample timer fired, not the first one read after it: a tick's read
// brings frames from before it too.
void tst_MyDmm::streamSampledByArrival()
{
    TerminalLink link(300);
    QVERIFY(!link.pty.path.isEmpty());
    testsupport::FakeSerialPort &pty = link.pty;
    MyDmm &dmm = link.dmm;
    QList<QDateTime> times;
    connect(&dmm, &MyDmm::display, this, [&](const DmmData *d) {
        times << d->dateTime();
        delete d;
    });
    QVERIFY(dmm.open());
    LineWriter writer(pty.master, 300);
    writer.start();
    QTRY_VERIFY_WITH_TIMEOUT(writer.spanMs >= 0, 10000);
    QTest::qWait(2 * ReadPacer::Tick);
    writer.stop();
    QVERIFY(dmm.readPacer()->tickReads() > 0);
    QVERIFY2(times.size() >= 8, qPrintable(QString::number(times.size())));
    // The timer is coarse (5 %); frames come 10 ms apart. No reading comes
    // early (taking the first frame read after the timer did: 203 ms);
    // the timer itself may fire late when the machine stalls the test
    // (433 ms once under the sanitizers), but not as a rule.
    QList<qint64> gaps;
    for (int i = 2; i < times.size(); ++i) {
        const qint64 gap = times.at(i - 1).msecsTo(times.at(i));
        QVERIFY2(gap >= 250, qPrintable(QStringLiteral("%1: %2 ms").arg(i).arg(gap)));
        gaps << gap;
    }
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps.at(gaps.size() / 2);
    QVERIFY2(median <= 350, qPrintable(QString::number(median)));
    QVERIFY2(gaps.size() < 2 || gaps.at(gaps.size() - 2) <= 350, qPrintable(QString::number(gaps.at(gaps.size() - 2))));
}

// The line hangs up while it is read by ticks: the connection ends as lost.
void tst_MyDmm::lineHungUpWhileTicking()
{
    TerminalLink link(0);
    QVERIFY(!link.pty.path.isEmpty());
    testsupport::FakeSerialPort &pty = link.pty;
    MyDmm &dmm = link.dmm;
    Receiver rx(&dmm);
    QSignalSpy closed(&dmm, &MyDmm::closed);
    QVERIFY(dmm.open());
    LineWriter writer(pty.master, 100000);
    writer.start();
    QTRY_VERIFY(dmm.readPacer()->isTicking());
    writer.stop();
    ::close(pty.master);
    pty.master = -1;
    QTRY_VERIFY(!dmm.isOpen());
    QVERIFY(dmm.lastCloseWasLoss());
    QCOMPARE(closed.count(), 1);
    QVERIFY(rx.live() > 0);
}

QTEST_GUILESS_MAIN(tst_MyDmm)
#include "tst_mydmm.moc"
