#ifndef STOREDREADING_H
#define STOREDREADING_H

#include <QString>
#include <QTypeInfo>
#include <QtGlobal>

class DmmData;

/*
 * A reading as the store keeps it: a plain copy of everything a DmmData
 * carries, handed from the window's thread to the store's writer. Only the
 * first value and its text are kept; the meter sends no more.
 */
struct StoredReading
{
    qint64 msecs = 0;        // since 1970-01-01T00:00Z
    bool hasTime = false;
    double value = 0.0;
    QString text;
    int unitCode = 0;
    QString unitText;
    QString function;
    QString band;
    int status = 0;
    int record = 0;
    int battery = 0;
    bool stored = false;
    bool maxHold = false;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;

    static StoredReading from(const DmmData &reading);
};
Q_DECLARE_TYPEINFO(StoredReading, Q_MOVABLE_TYPE);

#endif // STOREDREADING_H
