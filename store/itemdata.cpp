#include "itemdata.h"

#include "dmmdata.h"

ItemData::ItemData(QString name, ItemData::DataType type, QObject *parent)
    : QObject(parent)
    , itemName(name)
    , itemType(type)
{
}

ItemData::~ItemData()
{
    qDeleteAll(readingList);
}

void ItemData::appendReading(DmmData *reading)
{
    if (reading)
        readingList.append(reading);
}

void ItemData::deleteReadings()
{
    // Empty the list before deleting, so nothing can reach a dead reading.
    const QList<DmmData *> old = readingList;
    readingList.clear();
    qDeleteAll(old);
}
