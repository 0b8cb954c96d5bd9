#include "itemdata.h"

#include "dmmdata.h"

#include <algorithm>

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
    gapList.clear();
    away = 0;
    qDeleteAll(old);
}

void ItemData::releaseReadings()
{
    const QList<DmmData *> old = readingList;
    readingList.clear();
    away += old.size();
    qDeleteAll(old);
}

void ItemData::markGap()
{
    // Nothing is missing before the first reading, and two losses before
    // the next reading are one gap.
    const int next = readingList.size();
    if (next > 0 && (gapList.isEmpty() || gapList.last() != next))
        gapList.append(next);
}

void ItemData::addGap(int index)
{
    const auto at = std::lower_bound(gapList.begin(), gapList.end(), index);
    if (index > 0 && (at == gapList.end() || *at != index))
        gapList.insert(at, index);
}

bool ItemData::isGapBefore(int index) const
{
    return std::binary_search(gapList.cbegin(), gapList.cend(), index);
}
