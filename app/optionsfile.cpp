#include "optionsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const OptionsFile::FileName = "options.xml";

namespace {

const QString RootName = QStringLiteral("options");

// Base-10 number of the text, 0 when it is none; read wider than int so
// that an oversized number saturates instead of reading as 0, and a number
// beyond even 64 bits saturates too.
qlonglong number(const QStringRef &text)
{
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (ok)
        return n;
    const QStringRef digits = text.trimmed();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    const int start = negative || digits.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (digits.size() <= start)
        return 0;
    for (int i = start; i < digits.size(); ++i) {
        if (digits.at(i) < QLatin1Char('0') || digits.at(i) > QLatin1Char('9'))
            return 0;
    }
    return negative ? LLONG_MIN : LLONG_MAX;
}

// Temporary files of a write that never finished (the program killed
// between writing and renaming) are the file name and six letters or
// digits, as QSaveFile names them.
void removeLeftovers(const QString &path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    QDir dir = target.absoluteDir();
    const QStringList names = dir.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        bool tempName = true;
        for (const QChar c : name.midRef(prefix.size()))
            tempName = tempName && c.unicode() < 128 && c.isLetterOrNumber();
        if (tempName)
            dir.remove(name);
    }
}

int bounded(qlonglong n, int low)
{
    return int(qBound<qlonglong>(low, n, INT_MAX));
}

// A text element whose text reads back as it is: a carriage return (a
// reader turns it into a line feed) and the other control characters go as
// character references, as a file may have held them.
void writeTextElement(QXmlStreamWriter &xml, const QString &name, const QString &text)
{
    xml.writeStartElement(name);
    int plain = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (c >= 0x20 || c == '\t' || c == '\n')
            continue;
        xml.writeCharacters(text.mid(plain, i - plain));
        xml.writeEntityReference(QStringLiteral("#%1").arg(c));
        plain = i + 1;
    }
    xml.writeCharacters(text.mid(plain));
    xml.writeEndElement();
}

// A file declaring an odd encoding (UTF-7, say) can decode to half a
// surrogate pair or a non-character; written back as it is, the writer's
// encoder fails and every element after it loses its markup. Such a
// character reads as the replacement character instead.
QString xmlSafe(const QString &text)
{
    QString safe = text;
    for (int i = 0; i < safe.size(); ++i) {
        const QChar c = safe.at(i);
        if (c.isHighSurrogate() && i + 1 < safe.size() && safe.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xfffe || c.unicode() == 0xffff)
            safe[i] = QChar::ReplacementCharacter;
    }
    return safe;
}

} // namespace

QString OptionsFile::installMarker(const QString &programDir)
{
    return QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(MD_PRIVATE_LIBDIR_FROM_BINDIR)
                           + QStringLiteral("/libmeterdeskcore.so"));
}

QString OptionsFile::locate(const QString &programDir)
{
    const QFileInfo dir(programDir);
    if (dir.isDir() && dir.isWritable() && !QFileInfo::exists(installMarker(programDir)))
        return QDir(programDir).filePath(QLatin1String(FileName));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(config).filePath(QLatin1String(FileName));
}

QString OptionsFile::defaultPath()
{
    return locate(QCoreApplication::applicationDirPath());
}

OptionsFile::Fields OptionsFile::read(const QString &path, Values &values)
{
    // Non-blocking, so that a named pipe cannot hold the start up; then
    // only a regular file is read, and no more of it than a settings file
    // can sensibly hold (a link to /dev/zero never ends).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fields();
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxFileSize
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fields();
    }
    // Read whole: the file is small, and a text then never reaches the
    // reader in pieces. One that grew past the cap since is left alone.
    const QByteArray content = file.read(MaxFileSize + 1);
    if (content.size() > MaxFileSize)
        return Fields();
    return parse(content, values);
}

OptionsFile::Fields OptionsFile::parse(const QByteArray &content, Values &values)
{
    Fields found;
    QXmlStreamReader xml(content);
    QString current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() != RootName)
                current = xml.name().toString();
        } else if (xml.isCharacters() && !xml.isWhitespace() && !current.isEmpty()) {
            const QStringRef text = xml.text();
            if (current == QLatin1String("Geometry")) {
                values.geometry = QByteArray::fromHex(text.toLatin1());
                found |= Geometry;
            } else if (current == QLatin1String("State")) {
                values.state = QByteArray::fromHex(text.toLatin1());
                found |= State;
            } else if (current == QLatin1String("FixedLanguage")) {
                values.fixedLanguage = number(text) != 0;
                found |= FixedLanguage;
            } else if (current == QLatin1String("Language")) {
                values.language = xmlSafe(text.toString());
                found |= Language;
            } else if (current == QLatin1String("SamplePoints")) {
                values.samplePoints = bounded(number(text), MinSamplePoints);
                found |= SamplePoints;
            } else if (current == QLatin1String("Infinite")) {
                values.infinite = number(text) != 0;
                found |= Infinite;
            } else if (current == QLatin1String("SampleRate")) {
                values.sampleRate = bounded(number(text), MinSampleRate);
                found |= SampleRate;
            } else if (current == QLatin1String("SkipRepeat")) {
                values.skipRepeat = number(text) != 0;
                found |= SkipRepeat;
            } else if (current == QLatin1String("Reconnect")) {
                values.reconnect = number(text) != 0;
                found |= Reconnect;
            }
            current.clear();
        }
    }
    return found;
}

QByteArray OptionsFile::serialize(const Values &values)
{
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(RootName);
    xml.writeTextElement(QStringLiteral("Geometry"), QString::fromLatin1(values.geometry.toHex()));
    xml.writeTextElement(QStringLiteral("State"), QString::fromLatin1(values.state.toHex()));
    xml.writeTextElement(QStringLiteral("FixedLanguage"), QString::number(values.fixedLanguage ? 1 : 0));
    writeTextElement(xml, QStringLiteral("Language"), xmlSafe(values.language));
    xml.writeTextElement(QStringLiteral("SamplePoints"), QString::number(values.samplePoints));
    xml.writeTextElement(QStringLiteral("Infinite"), QString::number(values.infinite ? 1 : 0));
    xml.writeTextElement(QStringLiteral("SampleRate"), QString::number(values.sampleRate));
    xml.writeTextElement(QStringLiteral("SkipRepeat"), QString::number(values.skipRepeat ? 1 : 0));
    xml.writeTextElement(QStringLiteral("Reconnect"), QString::number(values.reconnect ? 1 : 0));
    xml.writeEndElement();
    xml.writeEndDocument();
    return content;
}

bool OptionsFile::write(const QString &path, const Values &values)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The text must be on disk before commit(): Qt 5.15 forgets a failed
    // flush there and renames the short file into place (a full disk would
    // leave an empty options.xml).
    const QByteArray content = serialize(values);
    if (file.write(content) != content.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    removeLeftovers(path);
    return true;
}
