/*
 * Holds a reading's values with the first value and text inline and later ones in a MoreValues
 * block that is allocated on first need and freed by the destructor. Index 0 reads the inline
 * slot, and an index i above 0 reads entry i-1 of the lists.
 */
#include "dmmdata.h"

DmmData::DmmData(QObject *parent)
    : QObject(parent)
{
}

DmmData::~DmmData()
{
    delete more;
}

// Any index with nothing stored there reads as 0.0.
double DmmData::value(int i) const
{
    if (i == 0 && valueCount > 0)
        return firstValue;
    if (i > 0 && more && i - 1 < more->values.size())
        return more->values.at(i - 1);
    return 0.0;
}

void DmmData::appendValue(double v)
{
    if (valueCount == 0) {
        firstValue = v;
        valueCount = 1;
        return;
    }
    if (!more)
        more = new MoreValues;
    more->values.append(v);
}

QString DmmData::valueText(int i) const
{
    if (i == 0 && textCount > 0)
        return firstText;
    if (i > 0 && more && i - 1 < more->texts.size())
        return more->texts.at(i - 1);
    return QStringLiteral("0.0");
}

void DmmData::appendValueText(const QString &text)
{
    if (textCount == 0) {
        firstText = text;
        textCount = 1;
        return;
    }
    if (!more)
        more = new MoreValues;
    more->texts.append(text);
}

void DmmData::setUnit(int code, const QString &text)
{
    unitRecord.code = code;
    unitRecord.text = text;
}
