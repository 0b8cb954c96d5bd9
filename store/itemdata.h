#ifndef ITEMDATA_H
#define ITEMDATA_H

#include <QList>
#include <QObject>
#include <QString>

class DmmData;

// One measurement item: name, kind, owned readings, unit text.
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
    DataType type() const { return itemType; }

private:
    QString itemName;
    DataType itemType;
};

Q_DECLARE_METATYPE(ItemData *)

#endif // ITEMDATA_H
