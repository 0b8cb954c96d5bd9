#include "readingtableview.h"

#include "steadyscrollbar.h"

#include <QBitArray>
#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <cmath>

ReadingTableView::ReadingTableView(QWidget *parent)
    : QTableView(parent)
{
    verticalHeader()->hide();
    // Per item, every scroll to a row not at the bottom asks the header
    // where that row is; per pixel the offset is the scroll bar's value.
    setVerticalScrollMode(ScrollPerPixel);
    // Drawn by the style only when the slider moves on screen: with many
    // rows a batch seldom moves it by a pixel.
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    // The stock view connected itself to the bars it made.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &ReadingTableView::horizontalScrollbarAction);
    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, this,
            &ReadingTableView::horizontalScrollbarValueChanged);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &ReadingTableView::verticalScrollbarAction);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this,
            &ReadingTableView::verticalScrollbarValueChanged);
    followDirection();
    followBarRanges();
    // The vertical bar's slider moves with every batch while recording.
    // Filled with their background (the style draws over every pixel of a
    // bar anyway), the bars hide what lies beneath them, which is then not
    // repainted with them: the bars' containers, the view's frame and each
    // widget behind it.
    horizontalScrollBar()->setAutoFillBackground(true);
    verticalScrollBar()->setAutoFillBackground(true);
}

void ReadingTableView::followBarRanges()
{
    // The scroll area lays its children out again after any change of a
    // bar's range, raising both bars' containers, which repaints them and
    // every widget beneath them; a recording changes the vertical range on
    // every batch. Whether a bar shows changes only when its range becomes
    // empty or stops being empty, so only that is passed on.
    QScrollBar *bars[2] = { horizontalScrollBar(), verticalScrollBar() };
    for (int i = 0; i < 2; ++i) {
        QScrollBar *bar = bars[i];
        if (!disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars())))
            continue;
        barsNeeded[i] = bar->minimum() < bar->maximum();
        connect(bar, &QAbstractSlider::rangeChanged, this, [this, i](int minimum, int maximum) {
            if (barsNeeded[i] == (minimum < maximum))
                return;
            barsNeeded[i] = minimum < maximum;
            QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
        });
    }
}

void ReadingTableView::setModel(QAbstractItemModel *newModel)
{
    if (newModel == model())
        return;
    if (model())
        disconnect(model(), nullptr, this, nullptr);
    QTableView::setModel(newModel);
    ownRows = false;
    followDirection();
    if (!newModel)
        return;
    // The header told the table of new and removed rows; without it the
    // scroll range is laid out again here.
    const auto relayout = [this] {
        if (ownRows)
            scheduleDelayedItemsLayout();
    };
    connect(newModel, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(newModel, &QAbstractItemModel::layoutChanged, this, relayout);
}

void ReadingTableView::followDirection()
{
    const bool own = !isRightToLeft();
    if (own == ownRows && (own || verticalHeader()->model() == model()))
        return;
    ownRows = own;
    QHeaderView *rows = verticalHeader();
    const int offset = verticalScrollBar()->value();
    if (own) {
        rows->setModel(nullptr);
    } else if (model()) {
        rows->setModel(model());
        rows->setRootIndex(rootIndex());
        rows->setSelectionModel(selectionModel());
    }
    rows->setOffset(offset);
    scheduleDelayedItemsLayout();
}

bool ReadingTableView::hasUniformRows() const
{
    return ownRows;
}

int ReadingTableView::rowTotal() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex ReadingTableView::indexAt(const QPoint &point) const
{
    if (!model() || !ownRows)
        return QTableView::indexAt(point);
    const int h = verticalHeader()->defaultSectionSize();
    const qint64 y = qint64(point.y()) + verticalOffset();
    const int column = columnAt(point.x());
    if (h <= 0 || y < 0 || column < 0 || y / h >= rowTotal())
        return QModelIndex();
    return model()->index(int(y / h), column, rootIndex());
}

QRect ReadingTableView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.model() != model() || !ownRows)
        return QTableView::visualRect(index);
    if (isColumnHidden(index.column()))
        return QRect();
    const int gridSize = showGrid() ? 1 : 0;
    const int h = verticalHeader()->defaultSectionSize();
    const qint64 y = qint64(index.row()) * h - verticalOffset();
    return QRect(columnViewportPosition(index.column()), int(qBound<qint64>(INT_MIN, y, INT_MAX)),
                 columnWidth(index.column()) - gridSize, h - gridSize);
}

ReadingTableView::Layout ReadingTableView::Layout::of(const ReadingTableView *view)
{
    const QHeaderView *columns = view->horizontalHeader();
    return { view->viewport()->size(), view->maximumViewportSize(), columns->length(), columns->count(),
             columns->isHidden(), columns->sizeHint(), view->verticalHeader()->isHidden() };
}

void ReadingTableView::updateGeometries()
{
    if (!ownRows) {
        QTableView::updateGeometries();
        return;
    }
    // The table lays out the headers, margins and editors; its scroll
    // ranges count no rows, so the bars keep their state meanwhile and
    // are set here as the table sets them for rows of one height.
    QScrollBar *bars[2] = { horizontalScrollBar(), verticalScrollBar() };
    const QHeaderView *columns = horizontalHeader();
    // When only the rows changed (a recording's batch), what the table
    // lays out is as it was, and laying it out again would also lay out
    // the scroll area's children, which repaints the bars and all beneath
    // them; only the ranges below change then.
    if (!(Layout::of(this) == laidOut) || sizeAdjustPolicy() != AdjustIgnored || !model() || model()->canFetchMore(rootIndex())) {
        struct State {
            int minimum, maximum, value, page;
        } kept[2];
        for (int i = 0; i < 2; ++i) {
            kept[i] = { bars[i]->minimum(), bars[i]->maximum(), bars[i]->value(), bars[i]->pageStep() };
            bars[i]->blockSignals(true);
        }
        QTableView::updateGeometries();
        for (int i = 0; i < 2; ++i) {
            bars[i]->setRange(kept[i].minimum, kept[i].maximum);
            bars[i]->setValue(kept[i].value);
            bars[i]->setPageStep(kept[i].page);
            bars[i]->blockSignals(false);
        }
        verticalHeader()->setOffset(kept[1].value);
        laidOut = Layout::of(this);
    } else {
        updateEditorGeometries();
    }

    const int h = verticalHeader()->defaultSectionSize();
    const int rows = rowTotal();
    const qint64 verticalLength = qint64(rows) * h;
    const int horizontalLength = columns->length();
    QSize size = viewport()->size();
    const QSize max = maximumViewportSize();
    if (max.width() >= horizontalLength && max.height() >= verticalLength)
        size = max;

    int columnsInViewport = 0;
    for (int width = 0, visual = columns->count() - 1; visual >= 0; --visual) {
        const int column = columns->logicalIndex(visual);
        if (columns->isSectionHidden(column))
            continue;
        width += columns->sectionSize(column);
        if (width > size.width())
            break;
        ++columnsInViewport;
    }
    columnsInViewport = qMax(columnsInViewport, 1);
    QScrollBar *horizontal = bars[0];
    if (horizontalScrollMode() == ScrollPerItem) {
        const int visibleColumns = columns->count() - columns->hiddenSectionCount();
        horizontal->setRange(0, visibleColumns - columnsInViewport);
        horizontal->setPageStep(columnsInViewport);
        horizontal->setSingleStep(1);
    } else {
        horizontal->setPageStep(size.width());
        horizontal->setRange(0, horizontalLength - size.width());
        horizontal->setSingleStep(qMax(size.width() / (columnsInViewport + 1), 2));
    }

    const int rowsInViewport = h > 0 ? int(qBound<qint64>(1, qMin<qint64>(rows, size.height() / h), INT_MAX)) : 1;
    QScrollBar *vertical = bars[1];
    vertical->setPageStep(size.height());
    vertical->setRange(0, int(qBound<qint64>(0, verticalLength - size.height(), INT_MAX)));
    vertical->setSingleStep(qMax(size.height() / (rowsInViewport + 1), 2));

    // The table's header may have been moved while the bars were held.
    QHeaderView *top = horizontalHeader();
    if (horizontalScrollMode() != ScrollPerItem)
        top->setOffset(horizontal->value());
    else if (horizontal->maximum() > 0 && horizontal->value() == horizontal->maximum())
        top->setOffsetToLastSection();
    else
        top->setOffsetToSectionPosition(horizontal->value());
}

void ReadingTableView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!ownRows || !index.isValid() || index.model() != model() || index.parent() != rootIndex()
        || isColumnHidden(index.column())) {
        QTableView::scrollTo(index, hint);
        return;
    }
    // The table places the column; the row is placed here.
    QScrollBar *bar = verticalScrollBar();
    const int offset = bar->value();
    {
        const QSignalBlocker blocker(bar);
        QTableView::scrollTo(index, hint);
        bar->setValue(offset);
    }
    const int h = verticalHeader()->defaultSectionSize();
    const int height = viewport()->height();
    const qint64 top = qint64(index.row()) * h;
    if (hint == EnsureVisible) {
        if (top < offset || h > height)
            hint = PositionAtTop;
        else if (top - offset + h > height)
            hint = PositionAtBottom;
    }
    qint64 target = offset;
    if (hint == PositionAtTop)
        target = top;
    else if (hint == PositionAtBottom)
        target = top - height + h;
    else if (hint == PositionAtCenter)
        target = top - (height - h) / 2;
    bar->setValue(int(qBound<qint64>(INT_MIN, target, INT_MAX)));
}

QModelIndex ReadingTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (!ownRows || !model())
        return QTableView::moveCursor(action, modifiers);
    // QTableView's moves, for rows that are never hidden or moved.
    const QHeaderView *columns = horizontalHeader();
    const int bottom = rowTotal() - 1;
    int right = model()->columnCount(rootIndex()) - 1;
    while (right >= 0 && columns->isSectionHidden(columns->logicalIndex(right)))
        --right;
    if (bottom < 0 || right < 0)
        return QModelIndex();
    auto cell = [&](int row, int visual) { return model()->index(row, columns->logicalIndex(visual), rootIndex()); };
    auto active = [&](int row, int visual) {
        const int column = columns->logicalIndex(visual);
        return column >= 0 && !columns->isSectionHidden(column)
            && (model()->flags(model()->index(row, column, rootIndex())) & Qt::ItemIsEnabled);
    };

    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        int visual = 0;
        while (visual < right && columns->isSectionHidden(columns->logicalIndex(visual)))
            ++visual;
        return cell(0, visual);
    }
    int row = qMin(current.row(), bottom);
    int visual = qMin(columns->visualIndex(current.column()), right);
    const int h = verticalHeader()->defaultSectionSize();
    auto rowAtY = [&](int y) {
        const qint64 at = qint64(y) + verticalOffset();
        return at < 0 || h <= 0 || at / h > bottom ? -1 : int(at / h);
    };

    switch (action) {
    case MoveUp:
    case MoveDown: {
        const int step = action == MoveUp ? -1 : 1;
        int next = row + step;
        while (next >= 0 && next <= bottom && !active(next, visual))
            next += step;
        if (next >= 0 && next <= bottom)
            row = next;
        break;
    }
    case MovePrevious:
    case MoveLeft:
    case MoveNext:
    case MoveRight: {
        // Along the row; Previous and Next go on into the row before or
        // after, round from the last to the first, until they are back.
        const int step = action == MovePrevious || action == MoveLeft ? -1 : 1;
        const bool wraps = action == MovePrevious || action == MoveNext;
        const int originalRow = row;
        const int originalColumn = visual;
        // Past the row's end in the direction of the move.
        auto past = [&] { return step < 0 ? visual < 0 : visual > right; };
        bool wrapped = false;
        bool looped = false;
        do {
            while (!past()) {
                visual += step;
                if (past() || active(row, visual))
                    break;
                if (wrapped
                    && (originalRow * step > row * step
                        || (originalRow == row && originalColumn * step >= visual * step))) {
                    looped = true;
                    break;
                }
            }
            if (!wraps || !past())
                break;
            visual = step < 0 ? right + 1 : -1;
            if (row == (step < 0 ? 0 : bottom)) {
                wrapped = true;
                row = step < 0 ? bottom : 0;
            } else {
                row += step;
            }
        } while (!looped);
        if (past())
            visual = originalColumn;
        break;
    }
    case MoveHome:
        visual = 0;
        while (visual < right && !active(row, visual))
            ++visual;
        if (modifiers & Qt::ControlModifier) {
            row = 0;
            while (row < bottom && !active(row, visual))
                ++row;
        }
        break;
    case MoveEnd:
        visual = right;
        while (visual > 0 && !active(row, visual))
            --visual;
        if (modifiers & Qt::ControlModifier) {
            row = bottom;
            while (row > 0 && !active(row, visual))
                --row;
        }
        break;
    case MovePageUp: {
        int up = rowAtY(visualRect(current).bottom() - viewport()->height());
        if (up < 0)
            up = 0;
        const int at = columns->visualIndex(current.column());
        while (up < bottom && !active(up, at))
            ++up;
        return model()->index(up, current.column(), rootIndex());
    }
    case MovePageDown: {
        int down = rowAtY(visualRect(current).top() + viewport()->height());
        if (down < 0)
            down = bottom;
        const int at = columns->visualIndex(current.column());
        while (down > 0 && !active(down, at))
            --down;
        return model()->index(down, current.column(), rootIndex());
    }
    }
    const QModelIndex result = cell(row, visual);
    return result.isValid() && active(row, visual) ? result : QModelIndex();
}

QRegion ReadingTableView::visualRegionForSelection(const QItemSelection &selection) const
{
    if (!ownRows)
        return QTableView::visualRegionForSelection(selection);
    const QRect area = viewport()->rect();
    const int gridAdjust = showGrid() ? 1 : 0;
    const int h = verticalHeader()->defaultSectionSize();
    const bool moved = horizontalHeader()->sectionsMoved();
    // Rows far off the screen are cut to just beyond it.
    auto y = [&](qint64 row) { return int(qBound<qint64>(-1, row * h - verticalOffset(), area.bottom() + 2)); };
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex() || !range.isValid())
            continue;
        const int top = y(range.top());
        const int bottom = y(qint64(range.bottom()) + 1);
        if (moved) {
            for (int column = range.left(); column <= range.right(); ++column) {
                const QRect rect(columnViewportPosition(column), top, columnWidth(column), bottom - top);
                if (area.intersects(rect))
                    region += rect;
            }
            continue;
        }
        const int left = columnViewportPosition(range.left());
        const int right = columnViewportPosition(range.right()) + columnWidth(range.right());
        const QRect rect(QPoint(left, top), QPoint(right - 1 - gridAdjust, bottom - 1 - gridAdjust));
        if (area.intersects(rect))
            region += rect;
    }
    return region;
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
    case QEvent::LayoutDirectionChange:
        followDirection();
        break;
    default:
        break;
    }
    QTableView::changeEvent(event);
}

void ReadingTableView::forgetCells()
{
    keptCells.clear();
    seenTexts.fill(0);
    textLooks.clear();
    runLooks.clear();
    textRun.reset();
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
            // The alignment the delegate will use: the model's, else the view's.
            const QVariant aligned = index.data(Qt::TextAlignmentRole);
            CellKey key { stock->displayText(display, cell.locale),
                          aligned.isValid() ? aligned.toInt() : int(cell.displayAlignment),
                          cell.rect.size(),
                          int(cell.state),
                          int(cell.palette.currentColorGroup()),
                          cell.features.testFlag(QStyleOptionViewItem::Alternate) };
            if (const QImage *kept = keptCells.object(key)) {
                painter->drawImage(cell.rect.topLeft(), *kept);
                return;
            }
            // What was seen lately is kept: a text that comes back only
            // after more texts than fit (a sweep through many values) is
            // drawn as it is rather than kept and put out again unused.
            if (++lookups >= SeenWindow) {
                seenTexts.fill(0);
                lookups = 0;
            }
            const QSize pixels = cell.rect.size() * keptRatio;
            // The texts seen are their hashes, one per slot: a text whose
            // slot another took is drawn once more before it is kept.
            const uint seen = qMax(1u, qHash(key.text));
            uint &slot = seenTexts[seen % seenTexts.size()];
            if (slot == seen) {
                const QImage picture = cellPicture(painter, cell, [&](QPainter *on, const QStyleOptionViewItem &moved) {
                    delegate->paint(on, moved, index);
                });
                painter->drawImage(cell.rect.topLeft(), picture);
                keptCells.insert(key, new QImage(picture), pixels.width() * pixels.height() * 4);
                return;
            }
            slot = seen;
            if (drawText(painter, cell, key, delegate, index))
                return;
        }
    }
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, painter, this);
    delegate->paint(painter, cell, index);
}

QImage ReadingTableView::blankCell(const QSize &size) const
{
    QImage picture(size * keptRatio, QImage::Format_RGB32);
    // 0.0254 m to the inch.
    picture.setDotsPerMeterX(qRound(keptDpi.width() / 0.0254));
    picture.setDotsPerMeterY(qRound(keptDpi.height() / 0.0254));
    picture.setDevicePixelRatio(keptRatio);
    picture.fill(keptBackground);
    return picture;
}

void ReadingTableView::takeSettings(QPainter *on, const QPainter *painter)
{
    on->setRenderHints(painter->renderHints());
    on->setFont(painter->font());
    on->setPen(painter->pen());
    on->setBrush(painter->brush());
    on->setLayoutDirection(painter->layoutDirection());
}

QImage ReadingTableView::cellPicture(const QPainter *painter, const QStyleOptionViewItem &cell,
                                     const std::function<void(QPainter *, const QStyleOptionViewItem &)> &draw) const
{
    QImage picture = blankCell(cell.rect.size());
    QPainter on(&picture);
    takeSettings(&on, painter);
    QStyleOptionViewItem at = cell;
    at.rect.moveTo(0, 0);
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &at, &on, this);
    draw(&on, at);
    return picture;
}

bool ReadingTableView::drawText(QPainter *painter, const QStyleOptionViewItem &cell, const CellKey &key,
                                QAbstractItemDelegate *delegate, const QModelIndex &index)
{
    // The stock delegate lays a plain cell's text out three times (its
    // size, its eliding, the drawing); a text that fits needs one, and a
    // text of plain characters none (TextRun). Each look's first cells,
    // and every so often one more, are drawn both ways and compared; a
    // look that ever differs is left to the delegate, or from the text run
    // to one layout.
    CellKey look = key;
    look.text.clear();
    int &agreed = textLooks[look];
    if (agreed < 0)
        return false;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
    const Qt::Alignment alignment(key.alignment);
    const Qt::Alignment visual = QStyle::visualAlignment(cell.direction, alignment);
    const QColor pen = cell.palette.color(QPalette::Text);
    // Where a line of `height` goes: at the rectangle's left, aligned in it
    // from top to bottom.
    const auto lineAt = [&](qreal height) {
        qreal y = textRect.y();
        if (alignment & Qt::AlignBottom)
            y += textRect.height() - height;
        else if (!(alignment & Qt::AlignTop))
            y += (textRect.height() - height) / 2;
        return QPointF(textRect.x(), y);
    };

    int &runAgreed = runLooks[look];
    if (runAgreed >= 0 && cell.direction == Qt::LeftToRight && !(visual & Qt::AlignJustify)) {
        if (!textRun || textRun->font() != cell.font)
            textRun.reset(new TextRun(cell.font));
        if (textRun->setText(key.text)) {
            if (textRun->width() > textRect.width() || textRun->height() > textRect.height())
                return false;
            const QPointF at = lineAt(textRun->height());
            const auto draw = [&](QPainter *on, const QPointF &from) {
                textRun->draw(on, from, textRect.width(), visual);
            };
            const int checked = drawChecked(painter, cell, delegate, index, runAgreed, pen, at, draw);
            if (checked >= 0) {
                runsDrawn += checked == 0;
                return true;
            }
            runAgreed = -1;
        }
    }

    QTextOption option(visual);
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(cell.direction);
    QTextLayout layout(key.text, cell.font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return false;
    }
    line.setLineWidth(textRect.width());
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine || line.naturalTextWidth() > textRect.width() || line.height() > textRect.height())
        return false;
    const QPointF at = lineAt(line.height());
    const auto draw = [&](QPainter *on, const QPointF &from) { layout.draw(on, from); };
    if (drawChecked(painter, cell, delegate, index, agreed, pen, at, draw) < 0) {
        agreed = -1;
        return false;
    }
    return true;
}

int ReadingTableView::drawChecked(QPainter *painter, const QStyleOptionViewItem &cell,
                                  QAbstractItemDelegate *delegate, const QModelIndex &index, int &agreed,
                                  const QColor &pen, const QPointF &at,
                                  const std::function<void(QPainter *, const QPointF &)> &draw)
{
    if (agreed < TextChecks || ++directTexts % TextRecheck == 0) {
        const QImage theirs = cellPicture(painter, cell, [&](QPainter *on, const QStyleOptionViewItem &moved) {
            delegate->paint(on, moved, index);
        });
        const QImage mine = cellPicture(painter, cell, [&](QPainter *on, const QStyleOptionViewItem &) {
            on->setPen(pen);
            draw(on, at - cell.rect.topLeft());
        });
        if (mine != theirs)
            return -1;
        ++agreed;
        painter->drawImage(cell.rect.topLeft(), mine);
        return 1;
    }
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, painter, this);
    const QPen old = painter->pen();
    painter->setPen(pen);
    draw(painter, at);
    painter->setPen(old);
    ++textsDrawn;
    return 0;
}

void ReadingTableView::paintEvent(QPaintEvent *event)
{
    if (!model() || !ownRows) {
        QTableView::paintEvent(event);
        return;
    }
    const QHeaderView *rows = verticalHeader();
    const QHeaderView *columns = horizontalHeader();
    QPainter painter(viewport());
    const int rowCount = rowTotal();
    if (columns->count() == 0 || rowCount == 0 || !itemDelegate())
        return;

    const int h = rows->defaultSectionSize();
    const int offset = verticalOffset();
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
            // A solid one-pixel line is a one-pixel fill, which skips the
            // line stroker's work per pixel; other styles are stroked.
            const bool solid = gridPen.style() == Qt::SolidLine && !painter.testRenderHint(QPainter::Antialiasing)
                && painter.deviceTransform().type() <= QTransform::TxTranslate;
            const QPen old = painter.pen();
            painter.setPen(gridPen);
            for (int row = top; row <= end; ++row) {
                const int lineY = rowTop(row) + h - gridSize;
                if (solid)
                    painter.fillRect(QRect(dirty.left(), lineY, dirty.width(), 1), gridColor);
                else
                    painter.drawLine(dirty.left(), lineY, dirty.right(), lineY);
            }
            for (int visual = left; visual <= last; ++visual) {
                const int column = columns->logicalIndex(visual);
                if (columns->isSectionHidden(column))
                    continue;
                const int lineX = columnViewportPosition(column) + columnWidth(column) - gridSize;
                if (solid)
                    painter.fillRect(QRect(lineX, dirty.top(), 1, dirty.height()), gridColor);
                else
                    painter.drawLine(lineX, dirty.top(), lineX, dirty.bottom());
            }
            painter.setPen(old);
        }
    }
}
