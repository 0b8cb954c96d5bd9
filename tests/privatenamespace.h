#ifndef PRIVATENAMESPACE_H
#define PRIVATENAMESPACE_H

/*
 * Runs one test function of this test program again inside private network
 * and mount namespaces, where udev messages sent with udevsender.h reach
 * only this program's monitors. Needs root and unshare(1); without them the
 * caller skips.
 *
 *   if (qEnvironmentVariableIsSet(Variable)) { ...the real test...; return; }
 *   PRIVATENAMESPACE_CHECK(privatenamespace::rerun(Variable, "tst_X", "realUdevMonitor"));
 *
 * and inside, first PRIVATENAMESPACE_CHECK(privatenamespace::pretendUdevDaemon()).
 */

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privatenamespace {

enum Outcome { Passed, Skipped, Failed };

struct Run
{
    Outcome outcome;
    QString message;
};

// variable: set in the copy that runs inside, so it knows.
inline Run rerun(const char *variable, const QString &testClass, const QString &testFunction)
{
    if (geteuid() != 0)
        return { Skipped, QStringLiteral("needs root to send udev messages in a private network namespace") };
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return { Skipped, QStringLiteral("unshare(1) not found; cannot make a private network namespace") };

    const QStringList namespaces { QStringLiteral("--net"), QStringLiteral("--mount") };
    QProcess probe;
    probe.start(unshare, namespaces + QStringList { QStringLiteral("true") });
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return { Skipped, QStringLiteral("cannot make a private network and mount namespace: %1")
                              .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()) };

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, namespaces + QStringList { QCoreApplication::applicationFilePath(), testFunction });
    if (!child.waitForFinished(120000))
        return { Failed, QStringLiteral("the copy in the namespaces did not finish") };
    const QString output = QString::fromLocal8Bit(child.readAll());
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("SKIP")))
            return { Skipped, line };
    }
    const QString passLine = QStringLiteral("PASS   : %1::%2()").arg(testClass, testFunction);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !output.contains(passLine))
        return { Failed, output };
    return { Passed, QString() };
}

// Inside: libudev subscribes a "udev" monitor only where a udev daemon
// seems to run. Pretends one does, in the private mount namespace only.
inline Run pretendUdevDaemon()
{
    if (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return { Skipped, QStringLiteral("cannot mount a private /run: %1").arg(qt_error_string(errno)) };
    if (mkdir("/run/udev", 0755) != 0)
        return { Failed, QStringLiteral("cannot make /run/udev: %1").arg(qt_error_string(errno)) };
    const int control = ::open("/run/udev/control", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (control < 0)
        return { Failed, QStringLiteral("cannot make /run/udev/control: %1").arg(qt_error_string(errno)) };
    ::close(control);
    return { Passed, QString() };
}

} // namespace privatenamespace

// Skips or fails the calling test function as the run says.
#define PRIVATENAMESPACE_CHECK(expression)                                       \
    do {                                                                         \
        const privatenamespace::Run run_ = (expression);                         \
        if (run_.outcome == privatenamespace::Skipped)                           \
            QSKIP(qPrintable(run_.message));                                     \
        QVERIFY2(run_.outcome == privatenamespace::Passed, qPrintable(run_.message)); \
    } while (false)

#endif // PRIVATENAMESPACE_H
