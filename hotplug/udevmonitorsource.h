#ifndef UDEVMONITORSOURCE_H
#define UDEVMONITORSOURCE_H

#include "hotplugsource.h"

#include <QByteArray>

struct udev;
struct udev_monitor;
class QSocketNotifier;

/*
 * Device events of one subsystem (tty unless told otherwise) from udev's
 * monitor (source "udev", i.e. after udev has processed them), read on this
 * object's thread through a socket notifier. Where no udev daemon runs the
 * monitor stays silent; where it cannot be set up at all the source is
 * inactive.
 */
class UdevMonitorSource : public HotPlugSource
{
    Q_OBJECT

public:
    explicit UdevMonitorSource(QObject *parent = nullptr);
    explicit UdevMonitorSource(const QByteArray &subsystem, QObject *parent = nullptr);
    ~UdevMonitorSource() override;

    bool isActive() const override { return notifier != nullptr; }

private:
    void readEvents();
    void release();

    struct udev *context = nullptr;
    struct udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};

#endif // UDEVMONITORSOURCE_H
