#ifndef DATAMODEL_H
#define DATAMODEL_H

#include <QAbstractTableModel>
#include <QList>

class ColumnHeader;
class DmmData;

// Table of the active item's readings. Borrows the readings.
class DataModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataModel(QList<ColumnHeader *> headers, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<ColumnHeader *> headers;
    QList<const DmmData *> readings;
};

#endif // DATAMODEL_H
