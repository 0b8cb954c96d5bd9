#ifndef WORKBOOKEXPORT_H
#define WORKBOOKEXPORT_H

#include <QList>
#include <QString>

class ColumnHeader;
class QAbstractItemModel;

/*
 * The reading table as a workbook: the column titles in row 1, the rows
 * below as the table shows them, the date column formatted as a date and
 * time and the others as text. The model and the headers are borrowed.
 */
class WorkbookExport
{
public:
    enum Result { Written, Failed, NoSpreadsheet };

    WorkbookExport(const QAbstractItemModel *model, const QList<ColumnHeader *> &headers);

    Result save(const QString &path);
    QString errorString() const { return error; }

private:
    const QAbstractItemModel *model;
    QList<ColumnHeader *> headers;
    QString error;
};

#endif // WORKBOOKEXPORT_H
