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
    if (!reading)
        return;
    if (reserved)
        keepReserve();
    readingList.append(reading);
}

void ItemData::reserveReadings(int count)
{
    reserved = count;
    readingList.reserve(count);
}

void ItemData::keepReserve()
{
    // A view holding a copy of the list makes the next change copy it, with
    // no more room than that change needs: growing it step by step from
    // there costs copies of millions of readings.
    if (readingList.size() >= reserved) {
        reserved = 0;
    } else if (!readingList.isDetached()) {
        QList<DmmData *> own;
        own.reserve(reserved);
        own.append(readingList);
        readingList.swap(own);
    }
}

void ItemData::insertReadings(int index, const QList<DmmData *> &readings)
{
    index = qBound(0, index, readingList.size());
    if (reserved)
        keepReserve();
    if (index == readingList.size()) {
        readingList.append(readings);
        return;
    }
    const QList<DmmData *> after = readingList.mid(index);
    readingList.erase(readingList.begin() + index, readingList.end());
    readingList.append(readings);
    readingList.append(after);
    for (int &gap : gapList)
        if (gap >= index)
            gap += readings.size();
}

void ItemData::deleteReadings()
{
    // Empty the list before deleting, so nothing can reach a dead reading.
    const QList<DmmData *> old = readingList;
    readingList.clear();
    gapList.clear();
    away = 0;
    reserved = 0;
    qDeleteAll(old);
}

void ItemData::releaseReadings()
{
    const QList<DmmData *> old = readingList;
    readingList.clear();
    away += old.size();
    reserved = 0;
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
