/*
 * Keeps the item tree in a TvItemModel: "Store Data" at row 0, then "Live Data", whose children
 * are the measurement items. Each row carries a pointer to its ItemData under ItemDataRole. The
 * tree owns those items and deletes them in remove() or in its destructor. Lookups walk both
 * levels through forEachRow(). activate() flags at most one row under ActiveRole and reports the
 * change.
 */
#include "itemtree.h"

#include "tvitemmodel.h"

#include <QStandardItem>

ItemTree::ItemTree(QObject *parent)
    : QObject(parent)
    , itemModel(new TvItemModel(this))
    , measureIcon(QStringLiteral(":/image/measure.png"))
{
    itemModel->setHorizontalHeaderLabels({ QStringLiteral("Name") });

    // Appended first, so storeIndex() finds it at row 0.
    auto *storeRow = new QStandardItem(QIcon(QStringLiteral(":/image/rom.png")), tr("Store Data"));
    itemModel->appendRow(storeRow);
    itemModel->setData(storeRow->index(),
                       QVariant::fromValue(new ItemData(tr("Store Data"), ItemData::StoreCategory)),
                       TvItemModel::ItemDataRole);

    // The row pointer is kept, so liveIndex() stays right and newItem() can add children to it.
    liveRow = new QStandardItem(QIcon(QStringLiteral(":/image/live.png")), tr("Live Data"));
    itemModel->appendRow(liveRow);
    itemModel->setData(liveRow->index(),
                       QVariant::fromValue(new ItemData(tr("Live Data"), ItemData::LiveCategory)),
                       TvItemModel::ItemDataRole);
}

ItemTree::~ItemTree()
{
    // The rows only point at their items.
    qDeleteAll(items());
}

// Visits two levels only, each top row followed by its direct children, in model order.
template<typename Visit>
void ItemTree::forEachRow(Visit visit) const
{
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QModelIndex top = itemModel->index(row, 0);
        visit(top);
        for (int child = 0; child < itemModel->rowCount(top); ++child)
            visit(itemModel->index(child, 0, top));
    }
}

QModelIndex ItemTree::storeIndex() const
{
    return itemModel->index(0, 0);
}

QModelIndex ItemTree::liveIndex() const
{
    return liveRow->index();
}

ItemData *ItemTree::storeItem() const
{
    return itemAt(storeIndex());
}

ItemData *ItemTree::itemAt(const QModelIndex &index) const
{
    return index.data(TvItemModel::ItemDataRole).value<ItemData *>();
}

QModelIndex ItemTree::indexOf(const ItemData *item) const
{
    QModelIndex found;
    if (item)
        forEachRow([&](const QModelIndex &index) {
            // Only the first matching row is kept.
            if (!found.isValid() && itemAt(index) == item)
                found = index;
        });
    return found;
}

QList<ItemData *> ItemTree::items() const
{
    QList<ItemData *> all;
    forEachRow([&](const QModelIndex &index) {
        if (ItemData *item = itemAt(index))
            all.append(item);
    });
    return all;
}

bool ItemTree::isMeasureRow(const QModelIndex &index)
{
    // Measurement rows are the ones with a parent; the two category rows fail this test.
    return index.isValid() && index.parent().isValid();
}

QString ItemTree::proposedName() const
{
    // Starts at 1 and adds one for each item whose name begins with "Measure": with Measure1 and
    // Measure2 in the tree, it proposes Measure3.
    int count = 1;
    forEachRow([&](const QModelIndex &index) {
        const ItemData *item = itemAt(index);
        if (item && item->name().startsWith(QLatin1String("Measure")))
            ++count;
    });
    return QStringLiteral("%1%2").arg(QStringLiteral("Measure")).arg(count);
}

QModelIndex ItemTree::newItem(const QString &name, ItemData::DataType type)
{
    // An empty name is refused: invalid index, no item and no signal.
    if (name.isEmpty())
        return {};
    auto *row = new QStandardItem(measureIcon, name);
    liveRow->appendRow(row);
    auto *item = new ItemData(name, type);
    row->setData(QVariant::fromValue(item), TvItemModel::ItemDataRole);
    // The row already carries the item here, so a listener can find it with indexOf().
    emit itemAdded(item);
    return row->index();
}

bool ItemTree::rename(const QModelIndex &index, const QString &name)
{
    if (name.isEmpty() || !isMeasureRow(index))
        return false;
    // The item takes the name first, then the row's text goes through the
    // model, whose dataChanged tells the views and assistive technology.
    ItemData *item = itemAt(index);
    if (item)
        item->setName(name);
    itemModel->setData(index, name, Qt::EditRole);
    if (item)
        emit itemRenamed(item);
    return true;
}

bool ItemTree::remove(const QModelIndex &index)
{
    if (!isMeasureRow(index))
        return false;
    ItemData *item = itemAt(index);
    // Removing the active item leaves none active, with no activeItemChanged.
    if (item == active)
        active = nullptr;
    // The row goes first, so that the tree never shows a destroyed item.
    itemModel->removeRow(index.row(), index.parent());
    // Sent after the row is gone but before the item is deleted, so listeners can still read it.
    if (item)
        emit itemRemoving(item);
    delete item;
    return true;
}

bool ItemTree::activate(const QModelIndex &index)
{
    // The "Live Data" row can never be active, but "Store Data" can.
    if (!index.isValid() || index == liveIndex())
        return false;
    ItemData *item = itemAt(index);
    // Activating the item that is already active returns false and sends no signal.
    if (!item || item == active)
        return false;
    active = item;
    // Every row's flag is cleared before the new one is set, so only one row shows as active.
    forEachRow([this](const QModelIndex &row) { itemModel->setData(row, false, TvItemModel::ActiveRole); });
    itemModel->setData(index, true, TvItemModel::ActiveRole);
    emit activeItemChanged(item);
    return true;
}
