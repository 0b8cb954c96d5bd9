#ifndef RECORDINGSESSION_H
#define RECORDINGSESSION_H

#include <QObject>
#include <QString>

class DmmData;
class ItemData;
class ItemTree;
class MyDmm;

/*
 * The live recording rules: which live reading goes into the active item
 * (recording on, a measurement item active, the sample-point limit,
 * skip-repeat) and what a change of the meter's unit does: an item holds
 * readings of one unit, so readings in another unit go on in a new item,
 * named after the old one with the unit, and the old one keeps its own. Fed
 * one reading at a time; reports through signals, so the rules run and are
 * tested without a window or a port.
 *
 * The acquisition settings are the connection's, read at every reading.
 * A recorded reading belongs to the active item; every other one is
 * deleted here.
 */
class RecordingSession : public QObject
{
    Q_OBJECT

public:
    // What the live panel shows: the last reading received while recording,
    // recorded or not.
    struct Panel {
        QString text, unit, function, band;
        int battery = 0;
        bool maxHold = false;
    };

    RecordingSession(const MyDmm *meter, ItemTree *items, QObject *parent = nullptr);

    bool isRecording() const { return recording; }
    // Refused (false) with no active item or with "Store Data" active.
    bool start();
    void stop();

    // Takes ownership of `reading`.
    void takeReading(DmmData *reading);

    const Panel &panel() const { return shown; }
    // Shared by all items; what skip-repeat compares with.
    QString lastRecordedText() const { return lastText; }

    // The chart's label decimals for a unit code.
    static int decimalsForUnit(int unitCode);

signals:
    void recordingChanged(bool recording);
    void panelChanged();
    // A change of unit made `item` and made it the active one; recording
    // goes on there.
    void itemStarted(ItemData *item);
    // The item records in `unit` from now on (its first reading, or the
    // first after a change of unit).
    void unitChanged(ItemData *item, const QString &unit, int decimals);
    // `reading` has just been appended to `item`.
    void recorded(ItemData *item, DmmData *reading);
    // A reading was refused because `item` holds the sample points the
    // settings allow; recording has stopped (recordingChanged came first).
    void limitReached(ItemData *item);

private:
    bool mayRecord(const ItemData *item) const;
    // The item that takes readings in `unit` after `item` held others.
    ItemData *startItemFor(const ItemData *item, const QString &unit);
    QString freeName(const QString &name) const;

    const MyDmm *meter;
    ItemTree *items;
    bool recording = false;
    QString lastText;
    Panel shown;
};

#endif // RECORDINGSESSION_H
