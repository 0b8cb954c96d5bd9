#ifndef FAKEHOTPLUGSOURCE_H
#define FAKEHOTPLUGSOURCE_H

#include "hotplugsource.h"

/*
 * A hot-plug source driven by the test: plug() and unplug() emit the same
 * event a udev monitor would for a serial port, through the same signal.
 */
class FakeHotPlugSource : public HotPlugSource
{
public:
    using HotPlugSource::HotPlugSource;

    bool isActive() const override { return true; }

    void send(const HotPlugEvent &event) { emit deviceChanged(event); }
    void plug(const QString &portName) { send(ttyEvent(QStringLiteral("add"), portName)); }
    void unplug(const QString &portName) { send(ttyEvent(QStringLiteral("remove"), portName)); }

    // portName as QSerialPort gives it: "ttyUSB0", or "pts/3" whose kernel
    // name is "3".
    static HotPlugEvent ttyEvent(const QString &action, const QString &portName)
    {
        return { action, QStringLiteral("tty"), portName.section(QLatin1Char('/'), -1),
                 QStringLiteral("/dev/") + portName };
    }
};

#endif // FAKEHOTPLUGSOURCE_H
