#ifndef RECONNECTOR_H
#define RECONNECTOR_H

#include "hiddeviceinfo.h"
#include "portfinder.h"

#include <QObject>
#include <QPointer>

class ItemData;
class ItemTree;
class MyDmm;
class QTimer;
class RecordingSession;

/*
 * Brings a lost meter connection back. After the adapter went away
 * (watch()), it looks for the same adapter again, on every serial port
 * arrival the hot-plug detector reports and on a poll for systems without
 * one: the port with the same serial number or USB port path, else the one
 * adapter with the meter's identifiers when exactly one is present. With
 * the port override it waits for the named port to exist again and opens
 * that. Once open, recording resumes into the item it was going into when
 * that item is still the active one; the item gets a gap before its next
 * reading.
 *
 * Any other open of the connection (the user's Connect) ends the watch.
 */
class Reconnector : public QObject
{
    Q_OBJECT

public:
    enum { PollInterval = 500 };

    Reconnector(MyDmm *meter, RecordingSession *session, ItemTree *items, QObject *parent = nullptr);

    bool isEnabled() const { return enabled; }
    // Off also ends a watch under way.
    void setEnabled(bool on);

    // The connection was lost: watch for the port it had. `resumeInto` is
    // the item recording went into, or none.
    void watch(ItemData *resumeInto);
    void cancel();
    bool isWatching() const { return watching; }
    // The port that is waited for, as the user knows it.
    QString watchedPort() const;

    // Looks for the adapter now; true when the connection is open again.
    bool tryNow();

signals:
    void watchingChanged(bool watching);
    // The connection is open again; `item` is where recording resumed, or
    // none when it did not.
    void reconnected(ItemData *item);

private:
    void onArrival(HIDDeviceInfo info);
    PortFinder::Port candidate() const;

    MyDmm *meter;
    RecordingSession *session;
    ItemTree *items;
    QTimer *poll;
    bool enabled = true;
    bool watching = false;
    bool opening = false;
    PortFinder::Port lost;
    QString overridePath;
    QPointer<ItemData> resumeItem;
};

#endif // RECONNECTOR_H
