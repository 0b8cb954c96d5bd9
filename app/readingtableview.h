#ifndef READINGTABLEVIEW_H
#define READINGTABLEVIEW_H

#include <QPersistentModelIndex>
#include <QTableView>

/*
 * The reading table's view: a QTableView that lays out rows of one height
 * by arithmetic. QHeaderView keeps an entry per row and places every row
 * again after each insertion as soon as anything asks where a row is; with
 * millions of readings that cost grows with the table on every batch a
 * recording adds. Painting, hit-testing and item rectangles therefore work
 * from the row height and the scroll offset alone while every row has the
 * header's default height, none is hidden and the direction is left to
 * right; otherwise they are QTableView's own. Spans are not used.
 *
 * The picture is the same as QTableView's. The view scrolls by pixels
 * (per item, a scroll to any row but the last asks the header where the
 * row is). The vertical header, which the reading model leaves without
 * texts (column 0 holds the numbers), is hidden.
 */
class ReadingTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ReadingTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;

    // Whether rows are laid out by arithmetic now.
    bool hasUniformRows() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void drawCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool rowResized = false;
    QPersistentModelIndex hover;
};

#endif // READINGTABLEVIEW_H
