#include "udevmonitorsource.h"

#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>

#include <libudev.h>

namespace {

QString text(const char *value)
{
    return value ? QString::fromLocal8Bit(value) : QString();
}

} // namespace

UdevMonitorSource::UdevMonitorSource(QObject *parent)
    : UdevMonitorSource(QByteArrayLiteral("tty"), parent)
{
}

UdevMonitorSource::UdevMonitorSource(const QByteArray &subsystem, QObject *parent)
    : HotPlugSource(parent)
{
    context = udev_new();
    if (context)
        monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem.constData(), nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        // No hot-plug events then; an unplugged port still ends the
        // connection through its read error.
        qDebug() << "udev monitor unavailable, hot-plug detection off";
        release();
        return;
    }
    const int fd = udev_monitor_get_fd(monitor);
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UdevMonitorSource::readEvents);
}

UdevMonitorSource::~UdevMonitorSource()
{
    release();
}

void UdevMonitorSource::release()
{
    delete notifier;
    notifier = nullptr;
    if (monitor)
        udev_monitor_unref(monitor);
    monitor = nullptr;
    if (context)
        udev_unref(context);
    context = nullptr;
}

void UdevMonitorSource::readEvents()
{
    // The socket is non-blocking: take what is queued, the notifier fires
    // again for anything left. A receiver may delete us (the connection
    // closing and its owner reacting), so check after each event.
    const QPointer<UdevMonitorSource> alive(this);
    while (alive && monitor) {
        udev_device *device = udev_monitor_receive_device(monitor);
        if (!device)
            break;
        HotPlugEvent event;
        event.action = text(udev_device_get_action(device));
        event.subsystem = text(udev_device_get_subsystem(device));
        event.sysname = text(udev_device_get_sysname(device));
        event.devnode = text(udev_device_get_devnode(device));
        event.syspath = text(udev_device_get_syspath(device));
        udev_device_unref(device);
        emit deviceChanged(event);
    }
}
