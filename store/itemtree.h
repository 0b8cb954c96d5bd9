#ifndef ITEMTREE_H
#define ITEMTREE_H

#include "itemdata.h"

#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QObject>

class QStandardItem;
class TvItemModel;

/*
 * The measurement items and the tree that shows them: the fixed "Store
 * Data" row, the "Live Data" category and the measurement items below it.
 * Owns every ItemData; the tree model (a child) only points at them. Knows
 * which item is active and marks its row.
 */
class ItemTree : public QObject
{
    Q_OBJECT

public:
    explicit ItemTree(QObject *parent = nullptr);
    ~ItemTree() override;

    TvItemModel *model() const { return itemModel; }

    QModelIndex storeIndex() const;
    QModelIndex liveIndex() const;
    ItemData *storeItem() const;
    ItemData *itemAt(const QModelIndex &index) const;
    QModelIndex indexOf(const ItemData *item) const;
    // Every item, categories included, in tree order.
    QList<ItemData *> items() const;

    // Measurement items are the only rows with a parent; the two category
    // rows are never deleted or renamed.
    static bool isMeasureRow(const QModelIndex &index);

    // "MeasureN" with N one more than the rows whose name starts with
    // "Measure" (top rows and their children).
    QString proposedName() const;

    // A new item under "Live Data"; its index, or none for an empty name.
    QModelIndex newItem(const QString &name, ItemData::DataType type = ItemData::LiveMeasure);
    bool rename(const QModelIndex &index, const QString &name);
    // Removes the row, then destroys its item and readings. The active item
    // becomes none when it is the one removed.
    bool remove(const QModelIndex &index);

    ItemData *activeItem() const { return active; }
    // Makes the row's item the active one; false when it already is, or
    // the row cannot be active (none, "Live Data").
    bool activate(const QModelIndex &index);

signals:
    void activeItemChanged(ItemData *item);
    // A measurement item was added, renamed, or is about to be destroyed
    // (its row is gone already).
    void itemAdded(ItemData *item);
    void itemRenamed(ItemData *item);
    void itemRemoving(ItemData *item);

private:
    template<typename Visit>
    void forEachRow(Visit visit) const;

    TvItemModel *itemModel;
    QStandardItem *liveRow;
    QIcon measureIcon;
    ItemData *active = nullptr;
};

#endif // ITEMTREE_H
