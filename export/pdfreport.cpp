#include "pdfreport.h"

#include "columnheader.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

const QString stampFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// Progress is reported no more often than this, so that a receiver that
// runs the event loop does not slow the writer down.
const int progressInterval = 50;

} // namespace

PdfReport::PdfReport(const QAbstractItemModel *model, const QList<ColumnHeader *> &headers,
                     QObject *parent)
    : QObject(parent), model(model), headers(headers)
{
}

PdfReport::Result PdfReport::save(const QString &fileName)
{
    // Nothing appears under the chosen name until the document is complete.
    QSaveFile file(fileName);
    // A writable file in a folder that takes no new file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return Failed;
    }
    const Result result = write(&file);
    if (result != Written)
        return result; // the temporary file goes with `file`
    // The last buffered block goes out here; a commit would not see its
    // failure.
    if (!file.flush() || !file.commit()) {
        error = file.errorString();
        return Failed;
    }
    return Written;
}

PdfReport::Result PdfReport::write(QIODevice *device)
{
    cancelled = false;
    error.clear();
    QPdfWriter writer(device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer)) {
        error = tr("The PDF writer could not start.");
        return Failed;
    }

    const int rows = model->rowCount();
    const int cols = model->columnCount();
    Layout layout = layoutFor(painter, rows, headers, cols);

    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);

    drawPageNumber(painter, layout, 0);
    if (layout.tablePages >= 1)
        writer.newPage();

    QPen pen = painter.pen();
    pen.setWidth(2);
    painter.setPen(pen);

    // The PDF writer does not look at what its device does with the pages;
    // a file's error (a full disk) ends the run at the page that met it.
    auto *file = qobject_cast<QFileDevice *>(device);
    auto writeFailed = [file] { return file && file->error() != QFileDevice::NoError; };

    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (int p = 0; p < layout.tablePages && !cancelled && !writeFailed(); ++p) {
        drawTablePage(painter, layout, p);
        if (p + 1 < layout.tablePages)
            writer.newPage();
        if (p == 0 || sinceProgress.elapsed() >= progressInterval) {
            sinceProgress.restart();
            emit pageWritten(p + 2, layout.pages);
        }
    }
    if (cancelled) {
        painter.end();
        return Cancelled;
    }
    if (writeFailed()) {
        painter.end();
        error = file->errorString();
        return Failed;
    }
    if (!painter.end()) {
        error = tr("The PDF document could not be finished.");
        return Failed;
    }
    emit pageWritten(layout.pages, layout.pages);
    return Written;
}

PdfReport::Layout PdfReport::layoutFor(QPainter &painter, int rows, const QList<ColumnHeader *> &headers,
                                       int cols)
{
    Layout l;
    l.rows = rows;
    l.f0 = painter.fontMetrics().height();
    l.rowH = 2 * l.f0;
    l.width = painter.device()->width();
    l.height = painter.device()->height();
    l.margin = l.width / 20;
    l.right = l.width - l.margin;
    l.rowsPerPage = l.rowH > 0 ? (l.height - 5 * l.rowH) / l.rowH : 0;
    if (l.rowsPerPage > 0)
        l.tablePages = rows / l.rowsPerPage + (rows % l.rowsPerPage > 0 ? 1 : 0);
    l.pages = l.tablePages + 1;

    cols = qMin(cols, headers.size());
    int weights = 0;
    for (int i = 0; i < cols; ++i)
        weights += headers.at(i)->weight;
    const double scale = weights > 0 ? double(l.width - 2 * l.margin) / weights : 0;
    int x = l.margin;
    for (int i = 0; i < cols; ++i) {
        const int w = int(headers.at(i)->weight * scale);
        l.columnX.append(x);
        l.columnW.append(w);
        x += w;
    }
    return l;
}

QString PdfReport::cellText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
        return QString::number(value.toInt());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(stampFormat);
    default:
        return value.toString();
    }
}

void PdfReport::drawPageNumber(QPainter &painter, const Layout &l, int page) const
{
    const QString text = QStringLiteral("%1/%2").arg(page + 1).arg(l.pages);
    const int t = painter.fontMetrics().horizontalAdvance(text);
    painter.drawText(QRect(l.right - t, (l.rowsPerPage + 4) * l.rowH, t, l.rowH),
                     Qt::AlignRight | Qt::AlignBottom, text);
}

void PdfReport::drawFitted(QPainter &painter, const Layout &l, const QRect &cell, int flags, const QString &text)
{
    // A text wider than its column (the date and time at 12 points is)
    // would be cut off at both ends: it is drawn smaller instead.
    const int room = cell.width() - l.f0 / 2;
    const int width = painter.fontMetrics().horizontalAdvance(text);
    if (width <= room || room <= 0) {
        painter.drawText(cell, flags, text);
        return;
    }
    const QFont font = painter.font();
    QFont smaller = font;
    smaller.setPointSizeF(font.pointSizeF() * room / width);
    painter.setFont(smaller);
    painter.drawText(cell, flags, text);
    painter.setFont(font);
}

void PdfReport::drawTablePage(QPainter &painter, const Layout &l, int page) const
{
    const int first = page * l.rowsPerPage;
    // Rows that arrive while the report is written wait for the next one.
    const int n = qMin(l.rowsPerPage, qMin(l.rows, model->rowCount()) - first);
    const int rowH = l.rowH;

    const QString stamp = QDateTime::currentDateTime().toString(stampFormat);
    const int d = painter.fontMetrics().horizontalAdvance(stamp);
    painter.drawText(QRect(l.right - d, 0, d, 3 * rowH), Qt::AlignLeft | Qt::AlignBottom, stamp);
    drawPageNumber(painter, l, page + 1);

    painter.drawLine(l.margin, 3 * rowH, l.right, 3 * rowH);
    painter.drawLine(l.margin, 4 * rowH, l.right, 4 * rowH);

    const int cols = l.columnX.size();
    const int bottom = (n + 4) * rowH;
    for (int i = 0; i < cols; ++i) {
        drawFitted(painter, l, QRect(l.columnX.at(i), 3 * rowH, l.columnW.at(i), rowH), Qt::AlignCenter,
                   headers.at(i)->title);
        painter.drawLine(l.columnX.at(i), 3 * rowH, l.columnX.at(i), bottom);
    }
    painter.drawLine(l.right, 3 * rowH, l.right, bottom);

    for (int k = 0; k < n; ++k) {
        const int y = (4 + k) * rowH;
        for (int i = 0; i < cols; ++i) {
            const QString text = cellText(model->data(model->index(first + k, i), Qt::DisplayRole));
            drawFitted(painter, l, QRect(l.columnX.at(i), y, l.columnW.at(i), rowH), Qt::AlignHCenter | Qt::AlignBottom,
                       text);
        }
        painter.drawLine(l.margin, y + rowH, l.right, y + rowH);
    }
}
