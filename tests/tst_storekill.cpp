// The real program recording from the simulator at 500 readings a second,
// killed with SIGKILL at random moments and started again on the same
// store: after each kill, sqlite3(1) finds the file intact and every
// reading the window showed a second before the kill still there, numbered
// without a gap. MD_STORE_KILL_ROUNDS sets the number of kills (30). And
// closed while recording, the program keeps every reading it took. And
// where the system gives huge pages on request, the program restarts
// once asking for them for its readings, keeping the user's tunables.

#include "freshstore.h"
#include "metersimprocess.h"
#include "mydmm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestStoreKill : public QObject
{
    Q_OBJECT

private slots:
    void killLoop();
    void closeKeepsEverything();
    void restartsAskingForHugePages_data();
    void restartsAskingForHugePages();
};

namespace {

// The real program on the simulator's port and the store in `dataDir`,
// with the probe that has it record as soon as it can.
void startProgram(QProcess &app, const QString &dataDir, const QString &port, const QString &closeAt = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_DATA_DIR"), dataDir);
    env.insert(QString::fromLatin1(MyDmm::PortOverrideVariable), port);
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(MD_RECORDPROBE_PATH));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("recordprobe"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!closeAt.isEmpty())
        env.insert(QStringLiteral("MD_PROBE_CLOSE_AT"), closeAt);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(MD_METERDESK), QStringList());
}

// The simulator's ramp at 500 readings a second.
bool startSimulator(MeterSimProcess &sim, QString *error)
{
    return sim.start({ QStringLiteral("--period"), QStringLiteral("2"), QStringLiteral("--ramp"),
                       QStringLiteral("0.00:9.99:0.01") },
                     error, false);
}

} // namespace

void TestStoreKill::killLoop()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("sqlite3(1) is needed to read the store independently");
    const int rounds = qEnvironmentVariableIsSet("MD_STORE_KILL_ROUNDS")
        ? qEnvironmentVariableIntValue("MD_STORE_KILL_ROUNDS") : 30;

    MeterSimProcess sim;
    QString error;
    QVERIFY2(startSimulator(sim, &error), qPrintable(error));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString file = data.filePath(QStringLiteral("recordings.sqlite"));
    QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
    qint64 previous = 0;

    for (int round = 0; round < rounds; ++round) {
        QProcess app;
        startProgram(app, data.path(), sim.path);
        QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));

        // Recording, then killed anywhere from at once to 1.5 s later.
        QList<QPair<qint64, int>> shown;
        QElapsedTimer recording;
        const int runFor = int(random.bounded(1500));
        QDeadlineTimer startDeadline(60000);
        while (app.state() == QProcess::Running && !startDeadline.hasExpired()) {
            app.waitForReadyRead(10);
            while (app.canReadLine()) {
                const QList<QByteArray> parts = app.readLine().trimmed().split(' ');
                if (parts.size() == 3 && parts.at(0) == "rows") {
                    shown.append({ parts.at(1).toLongLong(), parts.at(2).toInt() });
                    if (!recording.isValid())
                        recording.start();
                }
            }
            if (recording.isValid() && recording.elapsed() >= runFor)
                break;
        }
        QVERIFY2(recording.isValid(), qPrintable(QStringLiteral("round %1: the program never recorded").arg(round)));
        app.kill();
        QVERIFY(app.waitForFinished(10000));
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();

        int expected = 0;
        for (const auto &seen : qAsConst(shown))
            if (seen.first <= killedAt - 1000)
                expected = qMax(expected, seen.second);

        const QString answer = testsupport::sqlite(file, QStringLiteral(
            "PRAGMA integrity_check;"
            "SELECT count(*), coalesce(max(key & 4294967295) + 1, 0) FROM readings"
            " WHERE key >> 32 = (SELECT id FROM items WHERE active);"));
        const QStringList lines = answer.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == 2 && lines.at(0) == QLatin1String("ok"),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(answer)));
        const QStringList counts = lines.at(1).split(QLatin1Char('|'));
        const qint64 count = counts.value(0).toLongLong();
        QVERIFY2(count == counts.value(1).toLongLong(),
                 qPrintable(QStringLiteral("round %1: readings missing in between: %2").arg(round).arg(lines.at(1))));
        QVERIFY2(count >= expected && count >= previous,
                 qPrintable(QStringLiteral("round %1: %2 readings stored, %3 shown a second before the kill, %4 before")
                                .arg(round).arg(count).arg(expected).arg(previous)));
        previous = count;
    }
    qInfo("%d kills, %lld readings kept", rounds, previous);
}

void TestStoreKill::closeKeepsEverything()
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("sqlite3(1) is needed to read the store independently");
    MeterSimProcess sim;
    QString error;
    QVERIFY2(startSimulator(sim, &error), qPrintable(error));
    QTemporaryDir data;
    QVERIFY(data.isValid());
    // Closed within a commit interval of the last commit: the readings
    // since are only in memory and in the writer's queue.
    QProcess app;
    startProgram(app, data.path(), sim.path, QStringLiteral("700"));
    QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));
    QVERIFY2(app.waitForFinished(120000), "the program did not end after its window closed");
    int held = -1;
    for (const QByteArray &line : app.readAllStandardOutput().split('\n'))
        if (line.startsWith("closed "))
            held = line.mid(7).trimmed().toInt();
    QVERIFY(held >= 700);

    const QString answer = testsupport::sqlite(data.filePath(QStringLiteral("recordings.sqlite")), QStringLiteral(
        "PRAGMA integrity_check;"
        "SELECT count(*), coalesce(max(key & 4294967295) + 1, 0) FROM readings"
        " WHERE key >> 32 = (SELECT id FROM items WHERE active);"));
    const QStringList lines = answer.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() == 2 && lines.at(0) == QLatin1String("ok"), qPrintable(answer));
    const QStringList counts = lines.at(1).split(QLatin1Char('|'));
    QCOMPARE(counts.value(0), counts.value(1));
    QVERIFY2(counts.value(0).toInt() >= held,
             qPrintable(QStringLiteral("%1 stored, %2 held at Close").arg(counts.value(0)).arg(held)));
}

void TestStoreKill::restartsAskingForHugePages_data()
{
    QTest::addColumn<QString>("given"); // "-": none
    QTest::addColumn<bool>("asks");
    QTest::newRow("none given") << "-" << true;
    QTest::newRow("the user's kept") << "glibc.malloc.tcache_count=0" << true;
    QTest::newRow("the user's choice stands") << "glibc.malloc.hugetlb=0" << false;
}

void TestStoreKill::restartsAskingForHugePages()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers' allocator takes no such tunable; the program does not restart under them");
#endif
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!mode.open(QIODevice::ReadOnly) || !mode.readAll().contains("[madvise]"))
        QSKIP("this system does not give transparent huge pages on request (madvise)");
    QFETCH(QString, given);
    QFETCH(bool, asks);

    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("METERDESK_DATA_DIR"), data.path());
    env.insert(QString::fromLatin1(MyDmm::PortOverrideVariable), data.filePath(QStringLiteral("no-port")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (given != QLatin1String("-"))
        env.insert(QStringLiteral("GLIBC_TUNABLES"), given);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(MD_METERDESK), QStringList());
    QVERIFY(app.waitForStarted());
    // The store's file appears once the window is up.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data.filePath(QStringLiteral("recordings.sqlite"))), 20000);

    const QString proc = QStringLiteral("/proc/%1/").arg(app.processId());
    // The environment the running image was started with: after a restart
    // the one it gave itself, which names what it was given for the
    // programs it starts.
    QFile environ(proc + QStringLiteral("environ"));
    QVERIFY(environ.open(QIODevice::ReadOnly));
    QByteArray mark;
    for (const QByteArray &entry : environ.readAll().split('\0')) {
        if (entry.startsWith("METERDESK_TUNABLES_WERE="))
            mark = entry.mid(24);
    }
    // Memory the allocator asked huge pages for.
    QFile maps(proc + QStringLiteral("smaps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    int asked = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.startsWith("VmFlags:") && line.contains(" hg"))
            ++asked;
    }
    app.kill();
    app.waitForFinished();

    if (!asks) {
        QVERIFY(mark.isEmpty());
        QCOMPARE(asked, 0);
        return;
    }
    QCOMPARE(mark, given == QLatin1String("-") ? QByteArray("-") : "=" + given.toLocal8Bit());
    QVERIFY(asked > 0);
}

QTEST_MAIN(TestStoreKill)
#include "tst_storekill.moc"
