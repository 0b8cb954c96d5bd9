/*
 * Shows each row of a standard item model through the ItemData object whose pointer is stored in
 * ItemDataRole, draws the row flagged by ActiveRole bold and orange, and signals edits that change
 * the displayed name.
 */
#include "tvitemmodel.h"

#include "itemdata.h"

#include <QColor>
#include <QFont>

TvItemModel::TvItemModel(QObject *parent)
    : QStandardItemModel(parent)
{
}

TvItemModel::~TvItemModel() = default;

QVariant TvItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        // The role lookup goes through the default branch to the base model, so rows without a
        // pointer show an empty string.
        const ItemData *item = qvariant_cast<ItemData *>(data(index, ItemDataRole));
        return item ? item->name() : QString();
    }
    case Qt::FontRole: {
        QFont font = qvariant_cast<QFont>(QStandardItemModel::data(index, role));
        font.setWeight(data(index, ActiveRole).toBool() ? QFont::Bold : QFont::Normal);
        return font;
    }
    case Qt::ForegroundRole:
        if (data(index, ActiveRole).toBool())
            return QColor(QStringLiteral("#d57d00"));
        return QStandardItemModel::data(index, role);
    default:
        return QStandardItemModel::data(index, role);
    }
}

bool TvItemModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Read before the base write, so an edit is compared with the name shown beforehand; entering
    // the same name returns the base result without emitting.
    const QVariant shown = data(index, Qt::DisplayRole);
    const bool ok = QStandardItemModel::setData(index, value, role);
    if (role == Qt::EditRole && value != shown)
        emit editDataChanged(index);
    return ok;
}
