#ifndef ITEMDATA_H
#define ITEMDATA_H

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class DmmData;

/*
 * One row of the item tree: a measurement item or a category.
 *
 * Owns its readings: they are deleted with the item or by deleteReadings().
 * Views (the reading table, the trend chart) only borrow them.
 */
class ItemData : public QObject
{
    Q_OBJECT

public:
    enum DataType {
        LiveCategory = 0,
        LiveMeasure = 1,
        StoreCategory = 3
    };
    Q_ENUM(DataType)

    ItemData(QString name, ItemData::DataType type, QObject *parent = nullptr);
    ~ItemData() override;

    QString name() const { return itemName; }
    void setName(const QString &name) { itemName = name; }

    DataType type() const { return itemType; }

    // The list is shared, not copied; keep the copy short-lived while
    // readings are appended, or the next append has to copy it.
    QList<DmmData *> readings() const { return readingList; }
    int readingCount() const { return readingList.size(); }
    DmmData *reading(int i) const { return readingList.value(i, nullptr); }

    // The item takes ownership of the reading.
    void appendReading(DmmData *reading);
    // The item takes ownership of the readings, which go before the one at
    // `index`; gaps marked from there on move with it.
    void insertReadings(int index, const QList<DmmData *> &readings);
    // Makes room for `count` readings in all at once, kept while the list
    // is shared with a view.
    void reserveReadings(int count);
    void deleteReadings();

    // Readings kept in the recordings file alone: let go of to save memory,
    // or not read back yet. heldCount() counts them with those in memory,
    // which is what the item holds for the recording rules.
    int awayCount() const { return away; }
    void setAwayCount(int count) { away = qMax(0, count); }
    int heldCount() const { return readingList.size() + away; }
    // Deletes the readings in memory, which count as away from now; the
    // gaps stay, as the readings come back to the same places.
    void releaseReadings();

    // Where readings are missing (the meter was away while recording):
    // the indices of the first reading after each gap, ascending.
    // markGap() puts one before the next reading appended.
    void markGap();
    // A gap before the reading at `index` (one read back from a file).
    void addGap(int index);
    QVector<int> gaps() const { return gapList; }
    bool isGapBefore(int index) const;

    QString unit() const { return unitText; }
    void setUnit(const QString &unit) { unitText = unit; }

private:
    void keepReserve();

    QString itemName;
    QList<DmmData *> readingList;
    int reserved = 0;   // room asked for, until it is used up
    QVector<int> gapList;
    QString unitText;
    DataType itemType;
    int away = 0;
};

#endif // ITEMDATA_H
