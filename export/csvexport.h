#ifndef CSVEXPORT_H
#define CSVEXPORT_H

#include <QByteArray>
#include <QString>

class DataModel;
class DmmData;
class QIODevice;

/*
 * The reading table as comma-separated values for scripts and plotting
 * tools: UTF-8, quoted as RFC 4180 has it (CRLF line ends, fields holding a
 * comma, quote, CR or LF in quotes, quotes doubled), one header row, then
 * one row per reading:
 *
 *   number  the table's reading number
 *   time    local time with its UTC offset, to the millisecond
 *           (2026-12-17T10:32:05.123+01:00); empty when the reading has none
 *   value   the reading as a number ('.' decimal, shortest exact form);
 *           empty for over-range, under-range and no reading
 *   text    the meter's value text, padding blanks removed
 *   unit, function, band, item (the measurement item's name)
 *
 * Rows are formatted by hand into a buffer written in large pieces; the
 * file replaces an existing one only once completely written (QSaveFile).
 * The model and its readings are borrowed.
 */
class CsvExport
{
public:
    CsvExport(const DataModel *model, const QString &itemName);

    // False, with errorString() set, when the file could not be written in
    // full; an existing file of that name is then left as it was.
    bool save(const QString &path);
    // The same into an open device (written in pieces as it goes).
    bool write(QIODevice *device);
    QString errorString() const { return error; }

    static QByteArray headerRow();
    // `text` as one field: UTF-8, quoted where it has to be.
    static void appendField(QByteArray &out, const QString &text);

private:
    const DataModel *model;
    QString itemName;
    QString error;
};

#endif // CSVEXPORT_H
