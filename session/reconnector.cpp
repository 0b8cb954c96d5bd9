/*
 * Watches for a lost meter connection to come back and reopens it. watch() records the lost port
 * and any override path and starts the poll. Both the poll and hot-plug arrivals call tryNow,
 * which picks a port through candidate() and opens it. When the item recording went into is still
 * active, tryNow marks a gap there and restarts the session. The opening flag lets the opened
 * handler tell this class's own open from anyone else's.
 */
#include "reconnector.h"

#include "itemdata.h"
#include "itemtree.h"
#include "mydmm.h"
#include "recordingsession.h"
#include "usbpnpdetector.h"

#include <QFile>
#include <QTimer>

Reconnector::Reconnector(MyDmm *meter, RecordingSession *session, ItemTree *items, QObject *parent)
    : QObject(parent)
    , meter(meter)
    , session(session)
    , items(items)
    , poll(new QTimer(this))
{
    poll->setInterval(PollInterval);
    connect(poll, &QTimer::timeout, this, &Reconnector::tryNow);
    if (USBPNPDetector *detector = meter->hotPlugDetector())
        connect(detector, &USBPNPDetector::deviceDiscovered, this, &Reconnector::onArrival);
    // opening is true only around tryNow's own openPort, so that open does not cancel here; tryNow
    // cancels afterwards itself.
    connect(meter, &MyDmm::opened, this, [this] {
        // Connected by someone else: nothing left to wait for.
        if (watching && !opening)
            cancel();
    });
}

void Reconnector::setEnabled(bool on)
{
    enabled = on;
    if (!on)
        cancel();
}

void Reconnector::watch(ItemData *resumeInto)
{
    // A repeat call while already watching refreshes the port and item and restarts the poll
    // without signalling again.
    if (!enabled || meter->isOpen())
        return;
    lost = meter->lastPort();
    // The override is read once per watch, so a later change to the variable counts only from the
    // next watch.
    overridePath = qEnvironmentVariable(MyDmm::PortOverrideVariable);
    resumeItem = resumeInto;
    poll->start();
    if (!watching) {
        watching = true;
        emit watchingChanged(true);
    }
}

void Reconnector::cancel()
{
    poll->stop();
    resumeItem = nullptr;
    if (watching) {
        watching = false;
        emit watchingChanged(false);
    }
}

QString Reconnector::watchedPort() const
{
    if (!overridePath.isEmpty())
        return overridePath;
    return lost.systemLocation.isEmpty() ? lost.name : lost.systemLocation;
}

void Reconnector::onArrival(HIDDeviceInfo)
{
    // The node may not be usable yet (udev still setting its rights); the
    // poll tries again.
    if (watching)
        tryNow();
}

PortFinder::Port Reconnector::candidate() const
{
    if (!overridePath.isEmpty()) {
        // A bare name ("ttyUSB1") is a device node in /dev.
        const QString node = overridePath.startsWith(QLatin1Char('/')) ? overridePath
                                                                      : QStringLiteral("/dev/") + overridePath;
        PortFinder::Port named;
        // An absent node gives an empty port, which tryNow takes as nothing to open yet.
        if (QFile::exists(node))
            named.name = named.systemLocation = overridePath;
        return named;
    }

    const auto ports = meter->portFinder()->ports();
    QList<PortFinder::Port> adapters;
    for (const PortFinder::Port &p : ports) {
        // Only ports with both identifiers known and matching the meter's adapter count.
        if (p.hasVendorId && p.hasProductId && p.vendorId == MyDmm::AdapterVendorId
            && p.productId == MyDmm::AdapterProductId)
            adapters.append(p);
    }
    for (const PortFinder::Port &p : qAsConst(adapters)) {
        if (!lost.serialNumber.isEmpty() && p.serialNumber == lost.serialNumber)
            return p;
    }
    for (const PortFinder::Port &p : qAsConst(adapters)) {
        if (!lost.usbPortPath.isEmpty() && p.usbPortPath == lost.usbPortPath)
            return p;
    }
    // A serial number match wins over a USB port path match. With neither, a lone adapter is
    // taken, but two or more give an empty port rather than a guess.
    return adapters.size() == 1 ? adapters.first() : PortFinder::Port();
}

bool Reconnector::tryNow()
{
    if (!watching || meter->isOpen())
        return false;
    const PortFinder::Port port = candidate();
    if (port.name.isEmpty() && port.systemLocation.isEmpty())
        return false;
    opening = true;
    const bool open = meter->openPort(port);
    opening = false;
    if (!open)
        return false;

    // Read before cancel(), which clears resumeItem.
    ItemData *item = resumeItem.data();
    cancel();
    // Recording goes on only where it was going: the user may have made
    // another item active meanwhile.
    if (item && item == items->activeItem()) {
        item->markGap();
        // A failed restart reports reconnected with no item.
        if (!session->start())
            item = nullptr;
    } else {
        item = nullptr;
    }
    emit reconnected(item);
    return true;
}
