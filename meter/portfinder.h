#ifndef PORTFINDER_H
#define PORTFINDER_H

#include <QList>
#include <QString>

/*
 * Lists the machine's serial ports with their USB identifiers. The meter
 * connection asks it which port to open; tests hand the connection a
 * finder of their own.
 */
class PortFinder
{
public:
    struct Port {
        QString name;           // as QSerialPort::portName() gives it
        QString systemLocation; // device node, e.g. /dev/ttyUSB0
        bool hasVendorId = false;
        bool hasProductId = false;
        quint16 vendorId = 0;
        quint16 productId = 0;
        // Who the adapter is, where the system tells: its serial number and
        // the USB port it sits in ("1-1.2"); empty when unknown.
        QString serialNumber;
        QString usbPortPath;
    };

    virtual ~PortFinder();

    // The ports in the order the system lists them.
    virtual QList<Port> ports() const;

    // Reads idVendor/idProduct of the USB device above a tty from sysfs.
    // Used where udev has not annotated the port (no udev daemon).
    static bool usbIdsFromSysfs(const QString &sysRoot, const QString &portName,
                                quint16 *vendorId, quint16 *productId);
    // The USB port path of the device above a tty: the name of its sysfs
    // folder ("1-1.2"). Empty for a port that is no USB device.
    static QString usbPortPathFromSysfs(const QString &sysRoot, const QString &portName);
};

#endif // PORTFINDER_H
