#include "dmmdata.h"

DmmData::DmmData(QObject *parent)
    : QObject(parent)
{
}

DmmData::~DmmData() = default;

double DmmData::value(int i) const
{
    return (i >= 0 && i < values.size()) ? values.at(i) : 0.0;
}

QString DmmData::valueText(int i) const
{
    return (i >= 0 && i < valueTexts.size()) ? valueTexts.at(i) : QStringLiteral("0.0");
}

void DmmData::setUnit(int code, const QString &text)
{
    unitRecord.code = code;
    unitRecord.text = text;
}
