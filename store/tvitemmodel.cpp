#include "tvitemmodel.h"

TvItemModel::TvItemModel(QObject *parent)
    : QStandardItemModel(parent)
{
}
