/*
 * Turns hot-plug events into deviceDiscovered and deviceRemoved signals that carry only the port
 * name. The constructor picks the udev source on Linux, else a plain HotPlugSource; setSource
 * swaps it, deleting the one before.
 */
#include "usbpnpdetector.h"

#include "hotplugsource.h"

#ifdef Q_OS_LINUX
#include "udevmonitorsource.h"
#endif

USBPNPDetector::USBPNPDetector(const QUuid *guids, int count, QObject *parent)
    : QObject(parent)
{
    // Lets HIDDeviceInfo travel through queued connections.
    qRegisterMetaType<HIDDeviceInfo>("HIDDeviceInfo");
    for (int i = 0; guids && i < count; ++i)
        classGuids.append(guids[i]);
#ifdef Q_OS_LINUX
    setSource(new UdevMonitorSource);
#else
    setSource(new HotPlugSource);
#endif
}

USBPNPDetector::~USBPNPDetector() = default;

void USBPNPDetector::setSource(HotPlugSource *source)
{
    delete eventSource;
    // A null source becomes a plain HotPlugSource, so eventSource is never null afterwards.
    eventSource = source ? source : new HotPlugSource;
    eventSource->setParent(this);
    connect(eventSource, &HotPlugSource::deviceChanged, this, &USBPNPDetector::onDeviceChanged);
}

void USBPNPDetector::onDeviceChanged(const HotPlugEvent &event)
{
    const std::optional<PortChange> change = portChangeFor(event);
    // Events that map to no port change emit nothing.
    if (!change)
        return;
    HIDDeviceInfo info;
    info.deviceName = change->portName;
    if (change->kind == PortChange::Arrived)
        emit deviceDiscovered(info);
    else
        emit deviceRemoved(info);
}
