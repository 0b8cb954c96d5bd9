/*
 * Builds a sample from its value, texts, time and two tags.
 */
#include "chartpoint.h"

ChartPoint::ChartPoint(double value, const QString &text, const QDateTime &time,
                       int tag1, int tag2, const QVariant &data)
    : tag1(tag1), tag2(tag2), time(time), value(value), text(text), data(data)
{
}
