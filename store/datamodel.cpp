#include "datamodel.h"

DataModel::DataModel(QList<ColumnHeader *> headers, QObject *parent)
    : QAbstractTableModel(parent)
    , headers(headers)
{
}

int DataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : readings.size();
}

int DataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

QVariant DataModel::data(const QModelIndex &, int) const
{
    return QVariant();
}
