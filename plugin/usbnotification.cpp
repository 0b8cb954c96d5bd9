/*
 * Turns hot-plug events into the bridge's arrival and removed signals and a list refresh. The
 * constructor picks the event source for the platform and wires it to onDeviceChanged.
 * onDeviceChanged asks hidNoticeFor what the event means, given whether the bridge is open and the
 * path of its current device, and acts on each flag of the answer in turn.
 */
#include "usbnotification.h"

#include "hidbridge.h"
#include "hidnotice.h"
#include "hotplugsource.h"

#include <QPointer>

#ifdef Q_OS_LINUX
#include "udevmonitorsource.h"
#endif

USBNotification::USBNotification(HidBridge *owner)
    : QWidget(nullptr)
    , owner(owner)
{
#ifdef Q_OS_LINUX
    source = new UdevMonitorSource(QByteArrayLiteral("hidraw"), this);
#else
    source = new HotPlugSource(this);
#endif
    connect(source, &HotPlugSource::deviceChanged, this, &USBNotification::onDeviceChanged);
}

USBNotification::~USBNotification() = default;

void USBNotification::onDeviceChanged(const HotPlugEvent &event)
{
    const BridgeDevice *current = owner->currentDevice;
    // An empty path is passed when the bridge has no current device.
    const HidNotice notice = hidNoticeFor(event, owner->isOpen(), current ? current->path : QString());
    // Receivers may re-initialise or delete the bridge, and with it this
    // window: stop as soon as that happens.
    const QPointer<USBNotification> alive(this);
    if (notice.arrival)
        emit arrival();
    if (notice.removed && alive)
        emit removed();
    if (notice.refresh && alive)
        owner->refresh();
}
