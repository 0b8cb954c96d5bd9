#include "datamodel.h"

#include "columnheader.h"
#include "dmmdata.h"

DataModel::DataModel(QList<ColumnHeader *> headers, QObject *parent)
    : QAbstractTableModel(parent)
    , headers(headers)
{
}

DataModel::~DataModel() = default;

// A table: cells have no children, or item views would see an endless tree.
int DataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : readings.size();
}

int DataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant DataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();

    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();

    const DmmData *r = readings.at(index.row());
    switch (index.column()) {
    case NumberColumn:
        // A stored reading keeps the number the meter gave it.
        return r->isStored() ? r->recordNumber() : index.row() + 1;
    case DateTimeColumn:
        return r->dateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case FunctionColumn:
        return r->function();
    case ValueColumn:
        return r->valueText(0);
    case UnitColumn:
        return r->unit().text;
    case BandColumn:
        return r->band();
    default:
        return QVariant();
    }
}

QVariant DataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers fall back to the view's own numbering.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const ColumnHeader *header = headers.value(section, nullptr);
    return header ? QVariant(header->title) : QVariant();
}

bool DataModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Cells have no rows (see rowCount); a run reaching past the end is cut
    // at the last row without forming row + count, which may overflow.
    if (parent.isValid() || row < 0 || count <= 0 || row > rowCount() - 1)
        return false;
    const int last = row + qMin(count, rowCount() - row) - 1;
    beginRemoveRows(parent, row, last);
    readings.erase(readings.begin() + row, readings.begin() + last + 1);
    endRemoveRows();
    // Live rows are numbered by position: the ones that moved up renumber.
    if (row < rowCount())
        emit dataChanged(index(row, NumberColumn), index(rowCount() - 1, NumberColumn), {Qt::DisplayRole});
    return true;
}

Qt::ItemFlags DataModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index);
}

int DataModel::appendReading(DmmData *reading)
{
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    readings.append(reading);
    endInsertRows();
    return n + 1;
}

int DataModel::appendReadings(const QList<DmmData *> &list)
{
    if (list.isEmpty())
        return rowCount();
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n + list.size() - 1);
    readings.append(list);
    endInsertRows();
    return rowCount();
}

int DataModel::setReadings(QList<DmmData *> list)
{
    if (list.isEmpty())
        return rowCount();
    // The list replaces the rows; announce the old ones as gone first so
    // that views never see rows that were not there.
    clearReadings();
    beginInsertRows(QModelIndex(), 0, list.size() - 1);
    readings = list;
    endInsertRows();
    return rowCount();
}

void DataModel::clearReadings()
{
    if (readings.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, readings.size() - 1);
    readings.clear();
    endRemoveRows();
}

void DataModel::replaceReadings(const QList<DmmData *> &list)
{
    beginResetModel();
    readings = list;
    endResetModel();
}

DmmData *DataModel::reading(int row) const
{
    return readings.value(row, nullptr);
}
