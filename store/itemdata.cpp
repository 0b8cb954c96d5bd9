#include "itemdata.h"

ItemData::ItemData(QString name, ItemData::DataType type, QObject *parent)
    : QObject(parent)
    , itemName(name)
    , itemType(type)
{
}

ItemData::~ItemData() = default;
