#ifndef CHARTPOINT_H
#define CHARTPOINT_H

#include <QDateTime>
#include <QString>
#include <QVariant>

/*
 * One plotted sample of the trend chart.
 *
 * Callers allocate it on the heap and hand it to DMMChart, which owns it from
 * then on. Kept small: a recording can hold millions of these, so the strings
 * are implicitly shared (the chart interns repeated label texts).
 */
class ChartPoint
{
public:
    ChartPoint(double value, const QString &text, const QDateTime &time,
               int tag1, int tag2, const QVariant &data);

    int tag1;          // callers pass -1; the chart does not read it
    int tag2;          // callers pass -1; the chart does not read it
    QDateTime time;    // shown on the time axis and in the cursor label
    double value;      // the plotted value
    QString text;      // the reading's value text; not read by the chart
    QVariant data;     // text shown after the time in the cursor label
};

#endif // CHARTPOINT_H
