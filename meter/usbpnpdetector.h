#ifndef USBPNPDETECTOR_H
#define USBPNPDETECTOR_H

#include "hiddeviceinfo.h"

#include <QObject>
#include <QUuid>
#include <QVector>

/*
 * Reports serial ports that arrive or go away. Owned by the meter
 * connection; signals are delivered on the GUI thread.
 */
class USBPNPDetector : public QObject
{
    Q_OBJECT

public:
    USBPNPDetector(const QUuid *classGuids, int count, QObject *parent = nullptr);
    ~USBPNPDetector() override;

signals:
    void deviceDiscovered(HIDDeviceInfo info);
    void deviceRemoved(HIDDeviceInfo info);

private:
    QVector<QUuid> classGuids;
};

#endif // USBPNPDETECTOR_H
