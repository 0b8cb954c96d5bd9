#ifndef HIDNOTICE_H
#define HIDNOTICE_H

#include "hotplugevent.h"

#include <QString>

/*
 * What one device event means for a bridge instance: whether to report an
 * arrival, to report the removal of the open bridge, and to rebuild the
 * bridge list. HID devices appear as hidraw nodes; events of other
 * subsystems are treated as other device types (an addition still has the
 * list rebuilt, a removal does nothing).
 */
struct HidNotice
{
    bool handled = false; // the event was an addition or a removal
    bool arrival = false;
    bool removed = false;
    bool refresh = false;
};

// ownerOpen: whether the bridge is open; currentPath: the path the vendor
// library gave the watched bridge, empty when there is none.
HidNotice hidNoticeFor(const HotPlugEvent &event, bool ownerOpen, const QString &currentPath);

// Whether the removed HID device is the bridge the vendor library named by
// path, ignoring case: its device node, its sysfs path, or the sysfs path of
// its USB interface or USB device.
bool hidDeviceMatches(const HotPlugEvent &event, const QString &path);

#endif // HIDNOTICE_H
