#ifndef HOTPLUGEVENT_H
#define HOTPLUGEVENT_H

#include <QMetaType>
#include <QString>

#include <optional>

/*
 * One device event as the platform reports it (on Linux: a udev event),
 * before the hot-plug detector decides whether it concerns a serial port.
 */
struct HotPlugEvent
{
    QString action;    // "add", "remove", "change", ...
    QString subsystem; // "tty" for serial ports
    QString sysname;   // kernel name, e.g. "ttyUSB0"
    QString devnode;   // device node, e.g. "/dev/ttyUSB0"
    QString syspath = QString(); // sysfs path, e.g. "/sys/devices/.../tty/ttyUSB0"
};

Q_DECLARE_METATYPE(HotPlugEvent)

// A serial port that arrived or went away, named as QSerialPort::portName()
// names it ("ttyUSB0" for /dev/ttyUSB0, "pts/3" for /dev/pts/3).
struct PortChange
{
    enum Kind { Arrived, Removed };
    Kind kind = Arrived;
    QString portName;
};

// Whether an event is the arrival or the removal of a serial port. Other
// subsystems, other actions and events without a name or device node give
// nothing.
std::optional<PortChange> portChangeFor(const HotPlugEvent &event);

#endif // HOTPLUGEVENT_H
