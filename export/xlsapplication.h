#ifndef XLSAPPLICATION_H
#define XLSAPPLICATION_H

#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVector>

/*
 * A small spreadsheet automation layer: the calls an export makes on a
 * spreadsheet program (start, add a workbook, set cells, number formats and
 * a range of values in one assignment, auto-fit, save, close, quit), served
 * by our own Excel 97-2003 writer instead of a program.
 *
 * It models one worksheet: the title row (row 1, cell by cell) and one block
 * of values assigned at A2 (row 2 onwards). Number formats apply by column
 * to the rows below the title row. Saving in the normal workbook format
 * writes the block on as many worksheets as the format needs, each with the
 * title row.
 */
class XlsApplication : public QObject
{
    Q_OBJECT

public:
    // The file format code of the normal workbook (Excel 97-2003).
    static constexpr int NormalWorkbook = -4143;

    explicit XlsApplication(QObject *parent = nullptr);
    ~XlsApplication() override;

    bool start();
    void setVisible(bool visible) { shown = visible; }
    void setDisplayAlerts(bool alerts) { this->alerts = alerts; }
    bool addWorkbook();

    // Row and column count from 1, as in a spreadsheet.
    bool setCell(int row, int column, const QVariant &value);
    // range: an A1-style address such as "B2:B1001"; reversed corners are
    // taken in order, as a spreadsheet does.
    bool setNumberFormat(const QString &range, const QString &format);
    // value: the rows, each a list of cell values: a QVariantList of
    // QVariantList, or (lighter for large tables) a QVector<QVector<QVariant>>.
    bool setValue(const QString &range, const QVariant &value);
    void autoFitColumns() { autoFit = true; }

    // Writes through a temporary file that replaces the target only when
    // complete: a failed save leaves no partial file and an existing file
    // intact. Where the folder takes no temporary file but the file is
    // writable, the file is written in place instead.
    bool saveAs(const QString &path, int fileFormat);
    void closeWorkbook();
    void quit();

    QString errorString() const { return error; }

    // "B2:F9" -> columns 1..5, rows 1..8 (zero-based); false if malformed.
    static bool parseRange(const QString &address, QRect *cells);

private:
    bool running = false;
    bool open = false;
    bool shown = false;
    bool alerts = true;
    bool autoFit = false;
    QMap<int, QVariant> titles; // column (zero-based) -> value
    QMap<int, QString> formats; // column (zero-based) -> format code of the data rows
    QVariant rows;
    int rowLimit = 0;
    int columnLimit = 0;
    QString error;
};

#endif // XLSAPPLICATION_H
