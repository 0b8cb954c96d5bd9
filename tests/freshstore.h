#ifndef FRESHSTORE_H
#define FRESHSTORE_H

// A recordings store of its own for every window a test makes: while the
// object lives, METERDESK_DATA_DIR names an empty temporary folder, so a
// window starts as on a first run and never touches the user's data folder.
// Make it before the window and let it go after.

#include "recordingstore.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

// What sqlite3(1), an independent reader, answers for `sql` on `file`.
inline QString sqlite(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { file, sql });
    if (!p.waitForFinished(60000))
        return QStringLiteral("sqlite3 did not finish");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

class FreshStore
{
public:
    FreshStore()
        : previous(qgetenv(RecordingStore::DataDirVariable))
        , hadPrevious(qEnvironmentVariableIsSet(RecordingStore::DataDirVariable))
    {
        qputenv(RecordingStore::DataDirVariable, QFile::encodeName(dir.path()));
    }
    ~FreshStore()
    {
        if (hadPrevious)
            qputenv(RecordingStore::DataDirVariable, previous);
        else
            qunsetenv(RecordingStore::DataDirVariable);
    }
    FreshStore(const FreshStore &) = delete;
    FreshStore &operator=(const FreshStore &) = delete;

    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious;
};

} // namespace testsupport

#endif // FRESHSTORE_H
