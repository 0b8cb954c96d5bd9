#ifndef REPORTEXPORT_H
#define REPORTEXPORT_H

#include "pdfreport.h"

#include <QList>
#include <QString>

class ColumnHeader;
class QAbstractItemModel;
class QWidget;

/*
 * The reading table as a PDF report, with a progress dialog over `parent`
 * that shows how far the writer is (a long recording makes thousands of
 * pages) and lets the user stop it. The model and the headers are borrowed.
 */
class ReportExport
{
public:
    ReportExport(const QAbstractItemModel *model, const QList<ColumnHeader *> &headers);

    PdfReport::Result save(const QString &path, QWidget *parent);
    QString errorString() const { return error; }

private:
    const QAbstractItemModel *model;
    QList<ColumnHeader *> headers;
    QString error;
};

#endif // REPORTEXPORT_H
