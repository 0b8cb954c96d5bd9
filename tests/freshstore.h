#ifndef FRESHSTORE_H
#define FRESHSTORE_H

// A recordings store of its own for every window a test makes: while the
// object lives, METERDESK_DATA_DIR names an empty temporary folder, so a
// window starts as on a first run and never touches the user's data folder.
// Make it before the window and let it go after.

#include "recordingstore.h"

#include <QByteArray>
#include <QTemporaryDir>

namespace testsupport {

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
