#include "readingtableview.h"

#include <QBitArray>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

ReadingTableView::ReadingTableView(QWidget *parent)
    : QTableView(parent)
{
    verticalHeader()->hide();
    // Per item, every scroll to a row not at the bottom asks the header
    // where that row is; per pixel the offset is the scroll bar's value.
    setVerticalScrollMode(ScrollPerPixel);
    // A row of another height than the default ends the arithmetic until
    // the rows are laid out anew by a model reset.
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        if (newSize != verticalHeader()->defaultSectionSize())
            rowResized = true;
    });
}

void ReadingTableView::setModel(QAbstractItemModel *newModel)
{
    if (model())
        disconnect(model(), &QAbstractItemModel::modelReset, this, nullptr);
    QTableView::setModel(newModel);
    rowResized = false;
    if (newModel)
        connect(newModel, &QAbstractItemModel::modelReset, this, [this] { rowResized = false; });
}

bool ReadingTableView::hasUniformRows() const
{
    const QHeaderView *rows = verticalHeader();
    return !rowResized && !rows->sectionsHidden() && !rows->sectionsMoved() && !isRightToLeft()
        && qint64(rows->count()) * rows->defaultSectionSize() == rows->length();
}

QModelIndex ReadingTableView::indexAt(const QPoint &point) const
{
    if (!model() || !hasUniformRows())
        return QTableView::indexAt(point);
    const int h = verticalHeader()->defaultSectionSize();
    const qint64 y = qint64(point.y()) + verticalHeader()->offset();
    const int column = columnAt(point.x());
    if (h <= 0 || y < 0 || column < 0 || y / h >= verticalHeader()->count())
        return QModelIndex();
    return model()->index(int(y / h), column, rootIndex());
}

QRect ReadingTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.model() != model() || !hasUniformRows())
        return QTableView::visualRect(index);
    if (isColumnHidden(index.column()))
        return QRect();
    const int gridSize = showGrid() ? 1 : 0;
    const int h = verticalHeader()->defaultSectionSize();
    const qint64 y = qint64(index.row()) * h - verticalHeader()->offset();
    return QRect(columnViewportPosition(index.column()), int(qBound<qint64>(INT_MIN, y, INT_MAX)),
                 columnWidth(index.column()) - gridSize, h - gridSize);
}

bool ReadingTableView::viewportEvent(QEvent *event)
{
    // The view's own hover index is private; it is followed here the same
    // way, so that styles which mark the row under the mouse still do.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        hover = indexAt(static_cast<QHoverEvent *>(event)->pos());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        hover = QModelIndex();
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

void ReadingTableView::drawCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    if (index == hover)
        cell.state |= QStyle::State_MouseOver;
    if (option.state & QStyle::State_Enabled) {
        if (model()->flags(index) & Qt::ItemIsEnabled) {
            cell.palette.setCurrentColorGroup(QPalette::Normal);
        } else {
            cell.state &= ~QStyle::State_Enabled;
            cell.palette.setCurrentColorGroup(QPalette::Disabled);
        }
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        cell.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, painter, this);
    itemDelegate(index)->paint(painter, cell, index);
}

void ReadingTableView::paintEvent(QPaintEvent *event)
{
    if (!model() || !hasUniformRows()) {
        QTableView::paintEvent(event);
        return;
    }
    const QHeaderView *rows = verticalHeader();
    const QHeaderView *columns = horizontalHeader();
    QPainter painter(viewport());
    if (columns->count() == 0 || rows->count() == 0 || !itemDelegate())
        return;

    const int h = rows->defaultSectionSize();
    const int offset = rows->offset();
    const int rowCount = rows->count();
    const int gridSize = showGrid() ? 1 : 0;
    QStyleOptionViewItem option = viewOptions();
    const QColor gridColor = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QPen gridPen(gridColor, 0, gridStyle());
    const bool alternate = alternatingRowColors();

    // Last pixel of the table's cells; below and right of it is background.
    const int right = columns->length() - columns->offset() - 1;
    const int bottom = int(qMin<qint64>(qint64(rowCount) * h - offset - 1, INT_MAX));
    auto rowAtY = [&](int y) { return int(qBound<qint64>(0, (qint64(y) + offset) / h, rowCount - 1)); };
    auto rowTop = [&](int row) { return int(qint64(row) * h - offset); };

    // A cell reaching into two dirty rectangles is drawn once.
    const int firstRow = rowAtY(0);
    const int lastRow = rowAtY(viewport()->height());
    int firstColumn = columns->visualIndexAt(0);
    int lastColumn = columns->visualIndexAt(viewport()->width());
    if (firstColumn < 0)
        firstColumn = 0;
    if (lastColumn < 0)
        lastColumn = columns->count() - 1;
    const int columnSpan = lastColumn - firstColumn + 1;
    QBitArray drawn((lastRow - firstRow + 1) * columnSpan);

    for (QRect dirty : event->region()) {
        dirty.setBottom(qMin(dirty.bottom(), bottom));
        dirty.setRight(qMin(dirty.right(), right));
        if (!dirty.isValid())
            continue;
        int left = columns->visualIndexAt(dirty.left());
        int last = columns->visualIndexAt(dirty.right());
        if (left < 0)
            left = 0;
        if (last < 0)
            last = columns->count() - 1;
        const int top = rowAtY(dirty.top());
        const int end = rowAtY(dirty.bottom());

        for (int row = top; row <= end; ++row) {
            const int rowY = rowTop(row);
            if (alternate)
                option.features.setFlag(QStyleOptionViewItem::Alternate, row & 1);
            for (int visual = left; visual <= last; ++visual) {
                const int bit = (row - firstRow) * columnSpan + visual - firstColumn;
                if (bit < 0 || bit >= drawn.size() || drawn.testBit(bit))
                    continue;
                drawn.setBit(bit);
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                const QModelIndex index = model()->index(row, column, rootIndex());
                if (!index.isValid())
                    continue;
                option.rect = QRect(columnViewportPosition(column), rowY, columnWidth(column) - gridSize, h - gridSize);
                drawCell(&painter, option, index);
            }
        }

        if (gridSize) {
            const QPen old = painter.pen();
            painter.setPen(gridPen);
            for (int row = top; row <= end; ++row) {
                const int lineY = rowTop(row) + h - gridSize;
                painter.drawLine(dirty.left(), lineY, dirty.right(), lineY);
            }
            for (int visual = left; visual <= last; ++visual) {
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                const int lineX = columnViewportPosition(column) + columnWidth(column) - gridSize;
                painter.drawLine(lineX, dirty.top(), lineX, dirty.bottom());
            }
            painter.setPen(old);
        }
    }
}
