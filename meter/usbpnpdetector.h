#ifndef USBPNPDETECTOR_H
#define USBPNPDETECTOR_H

#include "hiddeviceinfo.h"
#include "hotplugevent.h"

#include <QObject>
#include <QUuid>
#include <QVector>

class HotPlugSource;

/*
 * Reports serial ports that arrive or go away, with the port name that
 * QSerialPort::portName() gives. Owned by the meter connection. Events come
 * from a HotPlugSource that the detector owns (udev on Linux) and reach
 * onDeviceChanged on the detector's thread, the GUI thread, so the signals
 * are delivered there too.
 */
class USBPNPDetector : public QObject
{
    Q_OBJECT

public:
    // The device-interface classes select what a Windows backend registers
    // for; the udev backend watches all serial ports.
    USBPNPDetector(const QUuid *classGuids, int count, QObject *parent = nullptr);
    ~USBPNPDetector() override;

    HotPlugSource *source() const { return eventSource; }
    // Takes ownership and drops the previous source (tests, other backends).
    void setSource(HotPlugSource *source);

signals:
    void deviceDiscovered(HIDDeviceInfo info);
    void deviceRemoved(HIDDeviceInfo info);

public slots:
    void onDeviceChanged(const HotPlugEvent &event);

private:
    QVector<QUuid> classGuids;
    HotPlugSource *eventSource = nullptr;
};

#endif // USBPNPDETECTOR_H
