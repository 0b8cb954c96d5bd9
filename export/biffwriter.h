#ifndef BIFFWRITER_H
#define BIFFWRITER_H

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QIODevice;

/*
 * Writes an Excel 97-2003 workbook (BIFF8 records in a compound file) from
 * plain rows: a title row and a list of data rows.
 *
 * A worksheet of that format holds 65,536 rows; data beyond the first
 * 65,535 rows continue on further worksheets ("Sheet2", "Sheet3", ...),
 * each again with the title row, so that no row is lost.
 *
 * Cell values: numbers are stored as numbers, strings as shared strings,
 * invalid variants leave the cell empty. In a column formatted as date and
 * time, text of the form "yyyy-MM-dd hh:mm:ss" becomes a date value, as a
 * spreadsheet program converts typed dates; other text stays text.
 */
class BiffWriter
{
public:
    enum CellFormat { General, DateTime, Text };

    static constexpr int MaxRowsPerSheet = 65536;
    static constexpr int MaxColumns = 256;
    static constexpr int MaxRecordBody = 8224;

    void setTitles(const QStringList &titles) { titleRow = titles; }
    // Formats of the data rows' columns; columns beyond the list are General.
    void setColumnFormats(const QVector<CellFormat> &formats) { columnFormats = formats; }
    // Number format code of DateTime cells.
    void setDateTimeFormat(const QString &code) { dateCode = code; }
    // Sets column widths from the widest text shown in each column of each
    // sheet; otherwise the default width stays.
    void setAutoFit(bool on) { autoFit = on; }
    // Reads no more than this many columns of each row (-1: all).
    void setColumnLimit(int columns) { columnLimit = columns; }

    // rows: one QVariantList per data row. Returns false when the device
    // refuses the data or the rows cannot be stored.
    bool write(QIODevice *device, const QVariantList &rows);
    bool write(QIODevice *device, const QVector<QVector<QVariant>> &rows);

    QString errorString() const { return error; }

    // The date serial (days since 1899-12-30, time as the fraction) of a
    // "yyyy-MM-dd hh:mm:ss" or "yyyy-MM-dd" text; false for anything else
    // and for dates a spreadsheet program does not take (before 1900-03-01,
    // after 9999-12-31).
    static bool dateSerial(const QString &text, double *serial);
    // Column width, in 1/256 of a digit, that fits text of this many
    // average characters, as an auto-fit gives.
    static int columnWidthFor(int characters);
    // Width of a text in average characters: East Asian wide characters
    // count twice.
    static int displayWidth(const QString &text);

private:
    template<typename RowAt>
    bool writeRows(QIODevice *device, int rowCount, RowAt rowAt);
    quint32 sharedString(const QString &s);
    QByteArray globals(const QVector<quint32> &sheetSizes, quint32 *sizeOut) const;
    void appendSst(QByteArray &out, quint32 streamBase, QByteArray &extSst) const;

    QStringList titleRow;
    QVector<CellFormat> columnFormats;
    QString dateCode = QStringLiteral("yyyy-mm-dd hh:mm:ss");
    bool autoFit = false;
    int columnLimit = -1;

    QHash<QString, quint32> sstIndex;
    QStringList sst;
    quint32 sstTotal = 0;
    QString error;
};

#endif // BIFFWRITER_H
