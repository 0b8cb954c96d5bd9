#ifndef HIDDEVICEINFO_H
#define HIDDEVICEINFO_H

#include <QMetaType>
#include <QString>

/*
 * A device named in a hot-plug notification. Only deviceName is filled:
 * for a serial port it is the name QSerialPort::portName() gives
 * ("ttyUSB0"). The other fields are kept for the plug-in's device lists.
 */
struct HIDDeviceInfo
{
    QString deviceName;
    QString path;
    QString serialNumber;
    QString manufacturer;
    QString product;
    QString description;
    QString location;
    QString driver;
    QString interfaceName;
    QString releaseText;
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 releaseNumber = 0;
    quint32 usagePage = 0;
    quint32 usage = 0;
};

Q_DECLARE_METATYPE(HIDDeviceInfo)

#endif // HIDDEVICEINFO_H
