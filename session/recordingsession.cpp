#include "recordingsession.h"

#include "dmmdata.h"
#include "itemdata.h"
#include "itemtree.h"
#include "mydmm.h"

RecordingSession::RecordingSession(const MyDmm *meter, ItemTree *items, QObject *parent)
    : QObject(parent)
    , meter(meter)
    , items(items)
{
}

bool RecordingSession::start()
{
    const ItemData *item = items->activeItem();
    if (!item || item == items->storeItem())
        return false;
    if (!recording) {
        recording = true;
        emit recordingChanged(true);
    }
    return true;
}

void RecordingSession::stop()
{
    if (!recording)
        return;
    recording = false;
    emit recordingChanged(false);
}

int RecordingSession::decimalsForUnit(int unitCode)
{
    switch (unitCode) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
    }
}

bool RecordingSession::mayRecord(const ItemData *item) const
{
    return meter->isInfinite() || item->readingCount() < meter->samplePoints();
}

void RecordingSession::takeReading(DmmData *reading)
{
    ItemData *item = items->activeItem();
    if (!recording || !item || item->type() != ItemData::LiveMeasure) {
        delete reading;
        return;
    }

    const QString text = reading->valueText(0);
    const QString unit = reading->unit().text;

    shown.text = text;
    shown.unit = unit;
    shown.function = reading->function();
    shown.band = reading->band();
    shown.battery = reading->batteryLevel();
    shown.maxHold = reading->isMaxHold();
    emit panelChanged();

    if (unit != item->unit()) {
        // A new unit starts the item afresh: the views forget the readings
        // before the item deletes them.
        emit itemClearing(item);
        item->deleteReadings();
        item->setUnit(unit);
        emit unitChanged(item, unit, decimalsForUnit(reading->unit().code));
    }

    if (!mayRecord(item)) {
        // A full item pauses recording rather than dropping readings
        // unseen; Start goes on once there is room (or no limit).
        delete reading;
        stop();
        emit limitReached(item);
        return;
    }
    if (meter->isSkipRepeat() && text == lastText) {
        delete reading;
        return;
    }

    lastText = text;
    item->appendReading(reading);
    emit recorded(item, reading);
}
