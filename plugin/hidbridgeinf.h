#ifndef HIDBRIDGEINF_H
#define HIDBRIDGEINF_H

#include <QObject>
#include <QString>
#include <QtPlugin>

/*
 * The operations particular to a HID-to-UART bridge: bind the vendor
 * library, list the bridges and choose the UART settings of the next open.
 * The device count is also reported by the signal usbRefreshed(int).
 */
class HidBridgeInf
{
public:
    virtual void init(const QString &libraryPath) = 0;
    virtual bool refresh() = 0;
    virtual int deviceCount() = 0;
    // dataBits, stopBits and parity are the vendor library's codes.
    virtual void setUartConfig(const quint32 &baudRate, const quint8 &dataBits, const quint8 &stopBits,
                               const quint8 &parity) = 0;

protected:
    // Not deleted through the interface: the plug-in loader owns the instance.
    ~HidBridgeInf() = default;
};

Q_DECLARE_INTERFACE(HidBridgeInf, "com.lorvane.HidBridgeInf")

#endif // HIDBRIDGEINF_H
