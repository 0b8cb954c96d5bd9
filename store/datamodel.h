#ifndef DATAMODEL_H
#define DATAMODEL_H

#include <QAbstractTableModel>
#include <QList>

class ColumnHeader;
class DmmData;

/*
 * The reading table: one row per reading, six columns.
 *
 * The readings are borrowed from the measurement item that owns them and the
 * column descriptors from the main window; the model deletes neither.
 */
class DataModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        NumberColumn = 0,
        DateTimeColumn,
        FunctionColumn,
        ValueColumn,
        UnitColumn,
        BandColumn,
        ColumnCount
    };

    explicit DataModel(QList<ColumnHeader *> headers, QObject *parent = nullptr);
    ~DataModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Adds one row at the end; returns the new row count.
    int appendReading(DmmData *reading);
    // Adds a run of rows at the end with a single notification, so that a
    // stream of readings costs the views one update per batch.
    int appendReadings(const QList<DmmData *> &list);
    // Makes the list the rows of the model; returns the new row count.
    int setReadings(QList<DmmData *> list);
    // Removes all rows; the readings stay alive.
    void clearReadings();
    // Makes the list the rows in place of the current ones, announced as
    // one reset: a view then rebuilds its rows at once, where a removal and
    // an insertion of millions of rows cost it a walk over each.
    void replaceReadings(const QList<DmmData *> &list);

    DmmData *reading(int row) const;

private:
    QList<DmmData *> readings;
    QList<ColumnHeader *> headers;
};

#endif // DATAMODEL_H
