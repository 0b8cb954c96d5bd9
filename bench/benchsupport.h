#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

// Shared by the benchmark programs: their start, the machine they ran on,
// the process's CPU time and its resident memory.

#include "allocator.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace benchsupport {

inline QString cpuModel()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
        }
    }
    return QStringLiteral("unknown");
}

enum class Allocator { Default, AsProgram };

// What each benchmark starts with: the offscreen platform unless another is
// named, the allocator tuned as the program tunes it where the figures are
// to be the program's, the application object, and the CPU line
// ("CPU: <model>") first on the output.
template<typename Application = QApplication>
std::unique_ptr<Application> start(int &argc, char **argv, Allocator allocator = Allocator::Default)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (allocator == Allocator::AsProgram) {
        restartWithHugePages(argv);
        tuneAllocator();
        // As the program names the time zone.
        if (!qEnvironmentVariableIsSet("TZ"))
            qputenv("TZ", ":/etc/localtime");
    }
    // Windows keep their recordings in a store of the run's own, never the
    // user's.
    if (qEnvironmentVariableIsEmpty("METERDESK_DATA_DIR")) {
        static QTemporaryDir storeDir;
        qputenv("METERDESK_DATA_DIR", QFile::encodeName(storeDir.path()));
    }
    auto app = std::make_unique<Application>(argc, argv);
    std::printf("CPU: %s\n", qPrintable(cpuModel()));
    return app;
}

// CPU time of the whole process so far, in seconds.
inline double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE));
}

} // namespace benchsupport

#endif // BENCHSUPPORT_H
