#include "recordingsession.h"

#include "dmmdata.h"
#include "itemdata.h"
#include "itemtree.h"
#include "mydmm.h"

#include <QStringList>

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
    // Readings kept in the file alone count as the item's too.
    return meter->isInfinite() || item->heldCount() < meter->samplePoints();
}

ItemData *RecordingSession::startItemFor(const ItemData *item, const QString &unit)
{
    // "Measure1" in m/S2 goes on in "Measure1 m/S2"; back in cm/s from
    // there, in "Measure1 cm/s" rather than "Measure1 m/S2 cm/s".
    QString base = item->name();
    const QString ownUnit = QLatin1Char(' ') + item->unit();
    if (!item->unit().isEmpty() && base.endsWith(ownUnit) && base.size() > ownUnit.size())
        base.chop(ownUnit.size());
    const QModelIndex index = items->newItem(freeName((base + QLatin1Char(' ') + unit).trimmed()));
    items->activate(index);
    return items->itemAt(index);
}

QString RecordingSession::freeName(const QString &name) const
{
    QStringList taken;
    for (const ItemData *item : items->items())
        taken << item->name();
    QString free = name;
    for (int n = 2; taken.contains(free); ++n)
        free = QStringLiteral("%1 (%2)").arg(name).arg(n);
    return free;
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
        // An item without readings simply takes the unit; one with readings
        // keeps them, and the new unit goes into an item of its own.
        if (item->heldCount() > 0) {
            item = startItemFor(item, unit);
            emit itemStarted(item);
        }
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
