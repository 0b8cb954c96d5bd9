#ifndef OPTIONSFILE_H
#define OPTIONSFILE_H

#include <QByteArray>
#include <QFlags>
#include <QString>

/*
 * Reads and writes options.xml: the main window's geometry and tool-bar
 * state, the two language fields, the four acquisition settings and whether
 * a lost meter is reconnected. Holds
 * no state of its own; the main window moves the values between the file,
 * itself and the meter connection.
 */
class OptionsFile
{
public:
    enum Field {
        Geometry = 0x01,
        State = 0x02,
        FixedLanguage = 0x04,
        Language = 0x08,
        SamplePoints = 0x10,
        Infinite = 0x20,
        SampleRate = 0x40,
        SkipRepeat = 0x80,
        Reconnect = 0x100
    };
    Q_DECLARE_FLAGS(Fields, Field)

    struct Values
    {
        QByteArray geometry;
        QByteArray state;
        bool fixedLanguage = false;
        QString language;
        int samplePoints = 1000;
        bool infinite = true;
        int sampleRate = 1000;
        bool skipRepeat = false;
        // Reconnect and resume after the meter came back; files from before
        // the option have no element and read as on.
        bool reconnect = true;
    };

    // The options dialog's ranges; numbers read from the file are held to
    // them, so a damaged file can never set what the dialog could not.
    static constexpr int MinSamplePoints = 1;
    static constexpr int MinSampleRate = 0;

    static const char *const FileName;
    // A settings file larger than this is damaged or not ours: not read.
    static constexpr qint64 MaxFileSize = 4 << 20;

    // options.xml beside the program in a build tree or a portable copy
    // whose directory is writable; otherwise, and always for an installed
    // program, in the per-user configuration directory, where no package
    // leaves a file behind.
    static QString locate(const QString &programDir);
    // The file whose presence makes a program in programDir an installed
    // one: the core library in the private folder the installation gives
    // it (reached from the program's folder, so a staged or relocated
    // install counts too).
    static QString installMarker(const QString &programDir);
    // locate() for the running program's directory.
    static QString defaultPath();

    // Applies what the file at path holds onto values and returns the
    // fields it set. A missing or unreadable file, or anything but a
    // regular file of at most MaxFileSize bytes, sets nothing; reading
    // stops at malformed XML, keeping what was set before it.
    static Fields read(const QString &path, Values &values);

    // read() and write() without the file: what a file holds applied onto
    // values, and the text a file of values holds.
    static Fields parse(const QByteArray &content, Values &values);
    static QByteArray serialize(const Values &values);

    // Writes all nine values, replacing the file only once everything is
    // on disk. Returns false when the file could not be written; the old
    // file then stays as it was.
    static bool write(const QString &path, const Values &values);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(OptionsFile::Fields)

#endif // OPTIONSFILE_H
