#include "hotplugevent.h"

std::optional<PortChange> portChangeFor(const HotPlugEvent &event)
{
    if (event.subsystem != QLatin1String("tty") || event.sysname.isEmpty()
        || event.devnode.isEmpty())
        return std::nullopt;

    PortChange change;
    if (event.action == QLatin1String("add"))
        change.kind = PortChange::Arrived;
    else if (event.action == QLatin1String("remove"))
        change.kind = PortChange::Removed;
    else
        return std::nullopt;
    // QSerialPort names a port by its device node without "/dev/"; for the
    // usual ports (ttyUSB0, ttyACM0, ttyS0) that is also the kernel name.
    static const QString devPrefix = QStringLiteral("/dev/");
    change.portName = event.devnode.startsWith(devPrefix) ? event.devnode.mid(devPrefix.size())
                                                          : event.sysname;
    return change;
}
