/*
 * Completes a save dialog's file name from the chosen filter. withSuffix appends the filter's
 * first "*.ext" suffix when the name has none. pictureFormat prefers the name's own suffix when
 * the image writer supports that format, and otherwise uses the filter's.
 */
#include "savefilename.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>

QString SaveFileName::filterSuffix(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

QString SaveFileName::withSuffix(const QString &path, const QString &filter)
{
    const QString suffix = filterSuffix(filter);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (suffix.isEmpty() || name.isEmpty())
        return path;
    // A leading dot starts a hidden file's name, not a suffix.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "/tmp/a.b" stays as it is. With "*.jpg", "/tmp/data" and "/tmp/data." both become
    // "/tmp/data.jpg", and "/tmp/.cfg" becomes "/tmp/.cfg.jpg".
    if (dot > 0 && dot < name.size() - 1)
        return path;
    return path + (name.endsWith(QLatin1Char('.')) ? suffix : QLatin1Char('.') + suffix);
}

QByteArray SaveFileName::pictureFormat(const QString &path, const QString &filter)
{
    const QByteArray own = QFileInfo(path).suffix().toLower().toLatin1();
    if (!own.isEmpty() && QImageWriter::supportedImageFormats().contains(own))
        return own;
    return filterSuffix(filter).toLower().toLatin1();
}
