/*
 * Writes the PDF report while a window-modal progress dialog tracks it. The report's pageWritten
 * signal updates the dialog, and a cancel clicked there is passed back through report.cancel().
 * The dialog starts with a zero range, which shows as a busy indicator, until the first page count
 * arrives.
 */
#include "reportexport.h"

#include <QCoreApplication>
#include <QProgressDialog>

ReportExport::ReportExport(const QAbstractItemModel *model, const QList<ColumnHeader *> &headers)
    : model(model)
    , headers(headers)
{
}

PdfReport::Result ReportExport::save(const QString &path, QWidget *parent)
{
    PdfReport report(model, headers);
    QProgressDialog progress(QCoreApplication::translate("ReportExport", "Writing the PDF report..."),
                             QCoreApplication::translate("ReportExport", "Cancel"), 0, 0, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    QObject::connect(&report, &PdfReport::pageWritten, &progress, [&progress, &report](int page, int pages) {
        if (progress.maximum() != pages) {
            progress.setMaximum(pages);
            progress.setValue(0); // starts the clock that decides on showing
        }
        progress.setValue(page); // runs the event loop once shown
        if (progress.wasCanceled())
            report.cancel();
    });

    const PdfReport::Result result = report.save(path);
    // Hides the dialog before returning, whether the save succeeded, failed or was cancelled.
    progress.reset();
    error = report.errorString();
    return result;
}
