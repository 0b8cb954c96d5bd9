#ifndef USBNOTIFICATION_H
#define USBNOTIFICATION_H

#include "hotplugevent.h"

#include <QWidget>

class HidBridge;
class HotPlugSource;

/*
 * A hidden top-level window that hears HID devices come and go (through a
 * udev monitor of hidraw nodes on Linux) and tells its bridge instance: the
 * open bridge unplugged (removed), a HID device plugged in (arrival), and in
 * both cases has the bridge list rebuilt. Made and owned by its HidBridge,
 * which is not its QObject parent.
 */
class USBNotification : public QWidget
{
    Q_OBJECT

public:
    explicit USBNotification(HidBridge *owner);
    ~USBNotification() override;

signals:
    void removed();
    void arrival();

public slots:
    // Where every device event lands; sources other than the built-in
    // monitor (tests) connect here.
    void onDeviceChanged(const HotPlugEvent &event);

private:
    HidBridge *owner;
    HotPlugSource *source = nullptr;
};

#endif // USBNOTIFICATION_H
