/*
 * Copies the model into a worksheet through XlsApplication in the order that class needs: start,
 * add a workbook, titles in row 1, column formats, then the whole table assigned at A2 in one
 * block, auto-fit, save, close and quit. Each step's success is folded into ok, and the file is
 * saved only when every step succeeded.
 */
#include "workbookexport.h"

#include "columnheader.h"
#include "xlsapplication.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QVector>

WorkbookExport::WorkbookExport(const QAbstractItemModel *model, const QList<ColumnHeader *> &headers)
    : model(model)
    , headers(headers)
{
}

WorkbookExport::Result WorkbookExport::save(const QString &path)
{
    XlsApplication excel;
    if (!excel.start()) {
        error = excel.errorString();
        return NoSpreadsheet;
    }
    excel.setVisible(false);
    excel.setDisplayAlerts(false);
    bool ok = excel.addWorkbook();

    for (int i = 0; i < headers.size(); ++i)
        ok = excel.setCell(1, i + 1, headers.at(i)->title) && ok;

    const int rows = model->rowCount();
    const int columns = model->columnCount();
    const QChar lastColumn(64 + columns);
    // Data rows run from 2 to rows + 1, below the title row. Column B takes the date and time
    // format, columns C onwards take text, and column A gets none.
    ok = excel.setNumberFormat(QStringLiteral("B2:%1%2").arg(QStringLiteral("B")).arg(rows + 1),
                               QStringLiteral("yyyy-MM-dd hh:mm:ss")) && ok;
    ok = excel.setNumberFormat(QStringLiteral("C2:%1%2").arg(lastColumn).arg(rows + 1), QStringLiteral("@")) && ok;

    // One list per row, in a vector: the cells of a million rows without a
    // heap node per cell.
    QVector<QVector<QVariant>> table;
    table.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVector<QVariant> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(model->data(model->index(r, c), Qt::DisplayRole));
        table.append(row);
    }
    ok = excel.setValue(QStringLiteral("A2:%1%2").arg(lastColumn).arg(rows + 1), QVariant::fromValue(table)) && ok;
    table.clear();

    excel.autoFitColumns();
    const bool saved = ok && excel.saveAs(QDir::toNativeSeparators(path), XlsApplication::NormalWorkbook);
    error = excel.errorString();
    excel.closeWorkbook();
    excel.quit();
    return saved ? Written : Failed;
}
