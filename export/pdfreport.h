#ifndef PDFREPORT_H
#define PDFREPORT_H

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class ColumnHeader;
class QAbstractItemModel;
class QIODevice;
class QPainter;
class QRect;

/*
 * Writes the rows of a reading table as a paginated A4 PDF report: a first
 * page with only its page number, then one ruled table page per rowsPerPage
 * rows with a date stamp, the column titles and the page number.
 *
 * The model and the column descriptors are borrowed for the writer's life.
 * A file is written through a temporary one that replaces the target only
 * when the document is complete (in place where the folder takes no new
 * file but the file is writable); cancel() (from a slot connected to
 * pageWritten, say) ends the run at the next page and keeps nothing, as a
 * file's write error does.
 */
class PdfReport : public QObject
{
    Q_OBJECT

public:
    enum Result { Written, Failed, Cancelled };

    // Integer device pixels of the PDF writer.
    struct Layout {
        int f0 = 0;          // height of the painter's initial font
        int rowH = 0;        // table row, header row, page-number box
        int width = 0;
        int height = 0;
        int rows = 0;        // table rows when the report began
        int margin = 0;      // left and right of the table
        int right = 0;       // right edge of the table and of right-aligned texts
        int rowsPerPage = 0; // R
        int tablePages = 0;  // P
        int pages = 0;       // N
        QVector<int> columnX;
        QVector<int> columnW;
    };

    PdfReport(const QAbstractItemModel *model, const QList<ColumnHeader *> &headers,
              QObject *parent = nullptr);

    Result save(const QString &fileName);
    Result write(QIODevice *device);
    QString errorString() const { return error; }

    // The layout for a painter freshly begun on an A4 PDF writer.
    static Layout layoutFor(QPainter &painter, int rows, const QList<ColumnHeader *> &headers, int cols);
    static QString cellText(const QVariant &value);

signals:
    // Now and then while writing, and once at the end: pages done of pages.
    void pageWritten(int page, int pages);

public slots:
    void cancel() { cancelled = true; }

private:
    void drawPageNumber(QPainter &painter, const Layout &layout, int page) const;
    void drawTablePage(QPainter &painter, const Layout &layout, int page) const;
    static void drawFitted(QPainter &painter, const Layout &layout, const QRect &cell, int flags, const QString &text);

    const QAbstractItemModel *model;
    QList<ColumnHeader *> headers;
    QString error;
    bool cancelled = false;
};

#endif // PDFREPORT_H
