#ifndef SAVEFILENAME_H
#define SAVEFILENAME_H

#include <QByteArray>
#include <QString>

/*
 * The name a save dialog returns, made whole: a name typed without a
 * suffix takes the one of the file type chosen in the dialog, and a
 * picture is written in the format that type names unless the name's own
 * suffix names a format of its own.
 */
class SaveFileName
{
public:
    // The first suffix a dialog filter names: "jpg" for "JPG File(*.jpg)";
    // empty when it names none.
    static QString filterSuffix(const QString &filter);
    // `path` with the filter's suffix added when its file name has none.
    static QString withSuffix(const QString &path, const QString &filter);
    // The image format to write `path` in.
    static QByteArray pictureFormat(const QString &path, const QString &filter);
};

#endif // SAVEFILENAME_H
