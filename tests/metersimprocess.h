#ifndef METERSIMPROCESS_H
#define METERSIMPROCESS_H

// Runs the meter simulator (tools/metersim) for a test: starts it, learns
// its pseudo-terminal from the first line of its output, reads its event
// log, and stops it when the object goes away.

#include "mydmm.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class MeterSimProcess
{
public:
    MeterSimProcess() = default;
    MeterSimProcess(const MeterSimProcess &) = delete;
    MeterSimProcess &operator=(const MeterSimProcess &) = delete;

    ~MeterSimProcess() { stop(); }

    // Starts the simulator with args and waits for its device path. A
    // steady meter reads 1.23 and has an empty memory unless args say
    // otherwise; without it the simulator plays its demo.
    bool start(const QStringList &args, QString *error, bool steadyMeter = true)
    {
        if (!dir.isValid()) {
            *error = QStringLiteral("no temporary directory");
            return false;
        }
        logPath = dir.filePath(QStringLiteral("metersim.log"));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // (The last of a repeated option counts.)
        QStringList steady;
        if (steadyMeter)
            steady = QStringList { QStringLiteral("--value"), QStringLiteral("1.23"), QStringLiteral("--stored"),
                                   QStringLiteral("0") };
        process.start(QStringLiteral(MD_METERSIM), steady + args + QStringList { QStringLiteral("--log"), logPath });
        if (!process.waitForStarted(5000)) {
            *error = process.errorString();
            return false;
        }
        QDeadlineTimer deadline(10000);
        while (!process.canReadLine() && !deadline.hasExpired()) {
            if (process.state() != QProcess::Running) {
                *error = QStringLiteral("simulator ended with code %1").arg(process.exitCode());
                return false;
            }
            process.waitForReadyRead(100);
        }
        path = QString::fromLocal8Bit(process.readLine()).trimmed();
        if (!path.startsWith(QLatin1Char('/'))) {
            *error = QStringLiteral("no device path from the simulator");
            return false;
        }
        return true;
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Whether the simulator ended by itself with exit code 0 (after
    // hanging up, or after --count).
    bool endedCleanly(int ms)
    {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
            return false;
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QStringList logLines() const
    {
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Log lines that start with prefix, waiting (and serving events) until
    // at least count of them are there or ms have passed.
    QStringList waitForLog(const QString &prefix, int count, int ms)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            QStringList hits;
            for (const QString &line : logLines()) {
                if (line.startsWith(prefix))
                    hits.append(line);
            }
            if (hits.size() >= count || deadline.hasExpired())
                return hits;
            QTest::qWait(20);
        }
    }

    QString path;
    QProcess process;

private:
    QTemporaryDir dir;
    QString logPath;
};

// Starts the simulator and, with pointMeter, points the meter connection at
// its terminal. A failure is also logged as a warning, for the test's output.
inline bool startSimulator(MeterSimProcess &sim, const QStringList &args, bool pointMeter = true)
{
    QString error;
    if (!sim.start(args, &error)) {
        qWarning("metersim: %s", qPrintable(error));
        return false;
    }
    if (pointMeter)
        qputenv(MyDmm::PortOverrideVariable, sim.path.toLocal8Bit());
    return true;
}

#endif // METERSIMPROCESS_H
