#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

// Shared by the benchmark programs: their start, the machine they ran on,
// the process's CPU time and its resident memory.

#include "allocator.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace benchsupport {

// The number after `name` on the command line, or `fallback`.
inline int argument(const QStringList &args, const QString &name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

// Whether a row of the item tree still says it is loading (its tool tip).
inline bool anyLoading(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.data(Qt::ToolTipRole).toString().isEmpty() || anyLoading(model, index))
            return true;
    }
    return false;
}

// Puts `section`, which starts with its "## " heading line, into the
// Markdown file at `path`: in place of the section with that heading, else
// after the section headed `after`, else at the end. False when the file
// could not be written.
inline bool putSection(const QString &path, const QString &section, const QString &after = QString())
{
    QString text;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(in.readAll());
    in.close();
    if (text.isEmpty())
        text = QStringLiteral("# Benchmarks\n\n");
    auto sectionEnd = [&](int at) {
        const int end = text.indexOf(QStringLiteral("\n## "), at + 1);
        return end < 0 ? text.size() : end + 1;
    };
    const int at = text.indexOf(section.left(section.indexOf('\n') + 1));
    const int anchor = after.isEmpty() ? -1 : text.indexOf(after + '\n');
    if (at >= 0) {
        text.replace(at, sectionEnd(at) - at, section);
    } else if (anchor >= 0) {
        text.insert(sectionEnd(anchor), section);
    } else {
        if (!text.endsWith(QStringLiteral("\n\n")))
            text += text.endsWith('\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
        text += section;
    }
    QSaveFile out(path);
    const QByteArray bytes = text.toUtf8();
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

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
