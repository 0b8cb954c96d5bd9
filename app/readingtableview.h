#ifndef READINGTABLEVIEW_H
#define READINGTABLEVIEW_H

#include <QCache>
#include <QColor>
#include <QPersistentModelIndex>
#include <QImage>
#include <QTableView>

#include "textrun.h"

#include <array>
#include <functional>
#include <memory>

/*
 * The reading table's view: a QTableView that lays out rows of one height
 * by arithmetic. QHeaderView keeps an entry per row (8 bytes: 80 MB of
 * fresh memory, and a turn of some 200 ms, when an item of 10^7 readings is
 * shown) and places every row again after each insertion as soon as
 * anything asks where a row is. So the vertical header, which the reading
 * model leaves without texts (column 0 holds the numbers), is hidden and
 * kept on no model; layout, painting, hit-testing, item rectangles,
 * scrolling, keyboard moves and selection regions work from the header's
 * default row height and the scroll offset alone. Rows cannot be resized
 * or hidden, and QTableView's rowAt(), rowViewportPosition() and
 * rowHeight(), which ask the header and are not virtual, do not serve:
 * indexAt() and visualRect() do. Spans are not used. In a right-to-left layout the header
 * takes the model again and QTableView's own code runs.
 *
 * The picture, the scroll ranges and the moves are QTableView's. The view
 * scrolls by pixels.
 *
 * A recording adds rows at the bottom a few times a second, and the
 * cells' texts are laid out anew for every repaint, which is most of its
 * cost. Most columns repeat a few texts (unit, function, band, values
 * near each other), so a plain cell (not selected, current or under the
 * mouse, drawn by the stock delegate on a plain background) whose text
 * was seen before is kept as a picture and copied. What a kept picture
 * depends on is its key (text, alignment, size, state, colour group) or
 * ends the pictures (palette, font, style, resolution). A plain cell's new
 * text (the reading's number, a new value) is laid out once and drawn by
 * the view where the stock delegate would lay it out three times; each
 * look's first cells and every so often one more are drawn both ways and
 * compared, and a look that ever differs is left to the delegate.
 */
class ReadingTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ReadingTableView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // Whether rows are laid out by arithmetic now.
    bool hasUniformRows() const;
    // Cells whose text was laid out once and drawn here, not by the
    // delegate, since the view was made.
    int textsDrawnDirectly() const { return textsDrawn; }
    // Of those, the texts drawn without being laid out.
    int textsDrawnFromRuns() const { return runsDrawn; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The stock delegate draws a cell from its rectangle, state and
    // palette and the model's data, so cells of one size, state and text
    // look alike whatever their column.
    struct CellKey {
        QString text;
        int alignment;
        QSize size;
        int state;
        int colourGroup;
        bool alternate;
        bool operator==(const CellKey &o) const
        {
            return text == o.text && alignment == o.alignment && size == o.size && state == o.state
                && colourGroup == o.colourGroup && alternate == o.alternate;
        }
        friend uint qHash(const CellKey &key, uint seed = 0)
        {
            return ::qHash(key.text, seed) ^ uint(key.size.width() * 31 + key.state);
        }
    };
    // About 4 MB of kept cells, the least used put out first; a text is
    // kept when it shows again within SeenWindow cells not kept (numbers
    // show once).
    enum { KeptCellBytes = 4 << 20, SeenWindow = 512 };
    // A look's texts drawn here are compared with the delegate's for its
    // first TextChecks cells and one in TextRecheck after.
    enum { TextChecks = 8, TextRecheck = 256 };

    int rowTotal() const;
    // Hands the vertical header the model (right to left) or none.
    void followDirection();
    void drawCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, bool keep);
    // Whether cells may be kept and copied in this paint; forgets the kept
    // ones when the resolution or the background changed.
    bool keepsCells(QPainter *painter);
    void forgetCells();
    // A cell's picture: its row's background, then `draw` with the cell
    // moved to the picture's corner; the picture's painter takes the view
    // painter's settings.
    QImage blankCell(const QSize &size) const;
    QImage cellPicture(const QPainter *painter, const QStyleOptionViewItem &cell,
                       const std::function<void(QPainter *, const QStyleOptionViewItem &)> &draw) const;
    static void takeSettings(QPainter *on, const QPainter *painter);
    // Draws a plain cell's text laid out once; false leaves it to the
    // delegate.
    bool drawText(QPainter *painter, const QStyleOptionViewItem &cell, const CellKey &key,
                  QAbstractItemDelegate *delegate, const QModelIndex &index);
    // Draws a cell's text with `draw` (given where the layout goes), or
    // once in a while both ways to compare, counting agreements in
    // `agreed`: 1 when compared and alike, 0 when drawn unchecked, -1
    // (nothing drawn) when they differ.
    int drawChecked(QPainter *painter, const QStyleOptionViewItem &cell, QAbstractItemDelegate *delegate,
                    const QModelIndex &index, int &agreed, const QColor &pen, const QPointF &at,
                    const std::function<void(QPainter *, const QPointF &)> &draw);
    // Lays the bars out again only when one comes or goes.
    void followBarRanges();

    // What the table's own layout depends on besides the rows.
    struct Layout {
        static Layout of(const ReadingTableView *view);
        QSize viewport, maximumViewport;
        int length = -1, count = -1;
        bool columnsHidden = false;
        QSize columnsHint;
        bool rowsHidden = false;
        bool operator==(const Layout &o) const
        {
            return viewport == o.viewport && maximumViewport == o.maximumViewport && length == o.length
                && count == o.count && columnsHidden == o.columnsHidden && columnsHint == o.columnsHint
                && rowsHidden == o.rowsHidden;
        }
    };
    Layout laidOut;
    bool ownRows = false;
    bool barsNeeded[2] = { false, false };   // horizontal, vertical
    QPersistentModelIndex hover;
    QCache<CellKey, QImage> keptCells { KeptCellBytes };
    std::array<uint, 2 * SeenWindow> seenTexts {};
    // Per look (a cell key without its text): cells that agreed, or -1 to
    // leave the look to the delegate.
    QHash<CellKey, int> textLooks;
    // The same for texts drawn from a text run.
    QHash<CellKey, int> runLooks;
    std::unique_ptr<TextRun> textRun;
    int runsDrawn = 0;
    int directTexts = 0;
    int textsDrawn = 0;
    qreal keptRatio = 0;
    int lookups = 0;
    QColor keptBackground;
    QSize keptDpi;
};

#endif // READINGTABLEVIEW_H
