#include "usbpnpdetector.h"

USBPNPDetector::USBPNPDetector(const QUuid *guids, int count, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
    for (int i = 0; i < count; ++i)
        classGuids.append(guids[i]);
}

USBPNPDetector::~USBPNPDetector() = default;
