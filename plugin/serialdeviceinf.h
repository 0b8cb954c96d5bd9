#ifndef SERIALDEVICEINF_H
#define SERIALDEVICEINF_H

#include <QByteArray>
#include <QObject>
#include <QtPlugin>

/*
 * A serial device as a host sees it through the plug-in loader. The
 * instance behind it belongs to the plug-in; object() gives it as a QObject
 * for connecting to its signals (opened, closed, read).
 */
class SerialDeviceInf
{
public:
    virtual bool open() = 0;
    virtual void close() = 0;
    // The vendor library's status code, 0 for success.
    virtual int write(const QByteArray &data) = 0;
    virtual QObject *object() = 0;

protected:
    // Not deleted through the interface: the plug-in loader owns the instance.
    ~SerialDeviceInf() = default;
};

Q_DECLARE_INTERFACE(SerialDeviceInf, "com.lorvane.SerialDeviceInf")

#endif // SERIALDEVICEINF_H
