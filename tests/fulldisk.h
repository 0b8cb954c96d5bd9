#ifndef FULLDISK_H
#define FULLDISK_H

/*
 * A real full disk for write-failure tests: a 64 KiB tmpfs, mounted in a
 * private mount namespace and filled up. The test function runs itself
 * again inside the namespace:
 *
 *   if (!fulldisk::runInMountNamespace("TestX", "function")) return;
 *   fulldisk::Disk disk;
 *   QVERIFY2(disk.mount(), ...);  ...write the file you need...;
 *   QVERIFY(disk.fill());         ...the write under test fails...
 *
 * Needs root and unshare(1); without them the outer run skips and says why.
 */

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace fulldisk {

constexpr char InNamespaceVariable[] = "MD_TEST_IN_FULL_DISK_NAMESPACE";

inline bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Returns true in the copy inside the namespace; in the outer run, skips or
// checks the inner run's outcome and returns false.
inline bool runInMountNamespace(const char *testClass, const char *function)
{
    if (qEnvironmentVariableIsSet(InNamespaceVariable))
        return true;
    if (geteuid() != 0) {
        QTest::qSkip("needs root to mount a small file system in a private mount namespace", __FILE__, __LINE__);
        return false;
    }
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        QTest::qSkip("unshare(1) not found; cannot make a private mount namespace", __FILE__, __LINE__);
        return false;
    }
    QProcess probe;
    probe.start(unshare, { QStringLiteral("--mount"), QStringLiteral("true") });
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
        QTest::qSkip(qPrintable(QStringLiteral("cannot make a private mount namespace: ") + why), __FILE__, __LINE__);
        return false;
    }
    QTemporaryDir config;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(InNamespaceVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, { QStringLiteral("--mount"), QCoreApplication::applicationFilePath(),
                           QString::fromLatin1(function) });
    const bool finished = child.waitForFinished(240000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    const QString pass = QStringLiteral("PASS   : %1::%2()").arg(QLatin1String(testClass), QLatin1String(function));
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !output.contains(pass))
        QTest::qFail(qPrintable(QStringLiteral("inside the mount namespace:\n") + output), __FILE__, __LINE__);
    return false;
}

// The small file system; unmounted when it goes.
class Disk
{
public:
    Disk() = default;
    ~Disk()
    {
        if (mounted)
            run(QStringLiteral("umount"), { dir.path() });
    }
    Disk(const Disk &) = delete;
    Disk &operator=(const Disk &) = delete;

    bool mount()
    {
        mounted = dir.isValid()
                  && run(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=64k"), QStringLiteral("tmpfs"), dir.path() });
        return mounted;
    }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString path() const { return dir.path(); }

    // Takes every block that is left.
    bool fill()
    {
        QFile filler(dir.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        return filler.write("x", 1) != 1;
    }

private:
    QTemporaryDir dir;
    bool mounted = false;
};

} // namespace fulldisk

#endif // FULLDISK_H
