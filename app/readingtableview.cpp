#include "readingtableview.h"

#include <QBitArray>
#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cmath>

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

void ReadingTableView::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        forgetCells();
        break;
    default:
        break;
    }
    QTableView::changeEvent(event);
}

void ReadingTableView::forgetCells()
{
    keptCells.clear();
    seenTexts.clear();
    lookups = 0;
}

bool ReadingTableView::keepsCells(QPainter *painter)
{
    // A kept cell is copied pixel for pixel: the cells must sit on whole
    // device pixels over a plain, opaque background; a picture's text is
    // laid out for the resolution of the device painted on.
    const QPaintDevice *device = painter->device();
    const qreal ratio = device->devicePixelRatioF();
    const QTransform &transform = painter->worldTransform();
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    if (!viewport()->autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque()
        || ratio != std::round(ratio) || transform.type() > QTransform::TxTranslate
        || transform.dx() != std::round(transform.dx()) || transform.dy() != std::round(transform.dy()))
        return false;
    const QSize dpi(device->logicalDpiX(), device->logicalDpiY());
    if (ratio != keptRatio || background.color() != keptBackground || dpi != keptDpi) {
        forgetCells();
        keptRatio = ratio;
        keptBackground = background.color();
        keptDpi = dpi;
    }
    return true;
}

void ReadingTableView::drawCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                                bool keep)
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
    const bool current = index == currentIndex();
    if (current && (hasFocus() || viewport()->hasFocus()))
        cell.state |= QStyle::State_HasFocus;
    QAbstractItemDelegate *delegate = itemDelegate(index);

    // Plain cells of the stock delegate showing nothing but a text.
    const auto *stock = qobject_cast<QStyledItemDelegate *>(delegate);
    if (keep && stock && stock->metaObject() == &QStyledItemDelegate::staticMetaObject && !current
        && !(cell.state & (QStyle::State_Selected | QStyle::State_MouseOver))) {
        const QVariant display = index.data(Qt::DisplayRole);
        bool plain = display.isValid();
        for (int role : { Qt::DecorationRole, Qt::FontRole, Qt::ForegroundRole, Qt::BackgroundRole,
                          Qt::CheckStateRole }) {
            if (!plain)
                break;
            plain = !index.data(role).isValid();
        }
        if (plain) {
            CellKey key { stock->displayText(display, cell.locale), index.data(Qt::TextAlignmentRole).toInt(),
                          cell.rect.size(), int(cell.state), int(cell.palette.currentColorGroup()),
                          cell.features.testFlag(QStyleOptionViewItem::Alternate) };
            if (const QImage *kept = keptCells.object(key)) {
                painter->drawImage(cell.rect.topLeft(), *kept);
                return;
            }
            // What was seen lately is kept: a text that comes back only
            // after more texts than fit (a sweep through many values) is
            // drawn as it is rather than kept and put out again unused.
            if (++lookups >= SeenWindow) {
                seenTexts.clear();
                lookups = 0;
            }
            const QSize pixels = cell.rect.size() * keptRatio;
            if (seenTexts.contains(key.text)) {
                // 0.0254 m to the inch.
                QImage picture(pixels, QImage::Format_RGB32);
                picture.setDotsPerMeterX(qRound(keptDpi.width() / 0.0254));
                picture.setDotsPerMeterY(qRound(keptDpi.height() / 0.0254));
                picture.setDevicePixelRatio(keptRatio);
                picture.fill(keptBackground);
                QPainter on(&picture);
                on.setRenderHints(painter->renderHints());
                on.setFont(painter->font());
                on.setPen(painter->pen());
                on.setBrush(painter->brush());
                on.setLayoutDirection(painter->layoutDirection());
                QStyleOptionViewItem at = cell;
                at.rect.moveTo(0, 0);
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &at, &on, this);
                delegate->paint(&on, at, index);
                on.end();
                painter->drawImage(cell.rect.topLeft(), picture);
                keptCells.insert(key, new QImage(picture), pixels.width() * pixels.height() * 4);
                return;
            }
            seenTexts.insert(key.text);
        }
    }
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, painter, this);
    delegate->paint(painter, cell, index);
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
    const bool keep = keepsCells(&painter);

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
                drawCell(&painter, option, index, keep);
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
