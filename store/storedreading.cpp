/*
 * Copies a DmmData into a StoredReading field by field; the time is taken only when valid, leaving
 * msecs 0 and hasTime false otherwise, and only value 0 and its text are read.
 */
#include "storedreading.h"

#include "dmmdata.h"

StoredReading StoredReading::from(const DmmData &reading)
{
    StoredReading r;
    const QDateTime time = reading.dateTime();
    r.hasTime = time.isValid();
    if (r.hasTime)
        r.msecs = time.toMSecsSinceEpoch();
    r.value = reading.value(0);
    r.text = reading.valueText(0);
    r.unitCode = reading.unit().code;
    r.unitText = reading.unit().text;
    r.function = reading.function();
    r.band = reading.band();
    r.status = reading.status();
    r.record = reading.recordNumber();
    r.battery = reading.batteryLevel();
    r.stored = reading.isStored();
    r.maxHold = reading.isMaxHold();
    r.flag1 = reading.isFlag1();
    r.flag2 = reading.isFlag2();
    r.flag3 = reading.isFlag3();
    return r;
}
