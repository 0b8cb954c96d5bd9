#ifndef HIDBRIDGE_H
#define HIDBRIDGE_H

// The header a host includes: the two interfaces and the plug-in's class.

#include "bridgedevice.h"
#include "hidbridgeinf.h"
#include "hiduartfunctions.h"
#include "serialdev.h"
#include "serialdeviceinf.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

class USBNotification;

/*
 * A Silicon Labs HID-to-UART bridge (USB 0x10C4:0xEA80) reached through
 * the vendor's library, which init() binds at run time. Lists the bridges,
 * opens the first, configures its UART, writes to it and, while open,
 * reads it on the read thread's behalf (read() carries what came). The one
 * instance is made by the plug-in's entry point and deleted by the host's
 * plug-in loader; it owns its device list and its notification window.
 */
class HidBridge : public SerialDev, public SerialDeviceInf, public HidBridgeInf
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.lorvane.HidBridgeInf")
    Q_INTERFACES(SerialDeviceInf HidBridgeInf)

public:
    // The most bridges one refresh lists, whatever count the library claims:
    // a USB bus holds at most 127 devices, and a few hundred bridges on one
    // computer would already be absurd.
    static constexpr int MaxDevices = 256;

    explicit HidBridge(QObject *parent = nullptr);
    ~HidBridge() override;

    bool open() override;
    void close() override;
    int write(const QByteArray &data) override;
    Q_INVOKABLE void readData() override;
    bool isOpen() const override;
    virtual bool connectSignal(const char *signal, const QObject *receiver, const char *member, bool connect);

    QObject *object() override { return this; }

    void init(const QString &libraryPath) override;
    bool refresh() override;
    int deviceCount() override;
    void setUartConfig(const quint32 &baudRate, const quint8 &dataBits, const quint8 &stopBits,
                       const quint8 &parity) override;

signals:
    void usbRefreshed(int usbcnt);
    void removed();
    void arrival();

public slots:
    void slotUsbRemoved();
    void slotUsbArrival();

private:
    friend class USBNotification;

    bool loadLibrary();
    void clearDevices();

    QString libraryPath;
    HidUartFunctions::Device deviceHandle = nullptr;
    QList<BridgeDevice *> devices;
    BridgeDevice *currentDevice = nullptr;
    QMutex rxMutex;
    QByteArray rxData;
    USBNotification *notification = nullptr;
    quint32 baudRate = 9600;
    quint8 dataBits = 3;
    quint8 parity = 0;
    quint8 stopBits = 0;
    quint8 flowControl = 0;
    HidUartFunctions functions;
};

#endif // HIDBRIDGE_H
