#ifndef HOTPLUGSOURCE_H
#define HOTPLUGSOURCE_H

#include "hotplugevent.h"

#include <QObject>

/*
 * Where the hot-plug detector gets its device events from. The base class
 * reports nothing (a platform without a backend); UdevMonitorSource reads
 * udev, and tests plug in a source of their own. Owned by the detector.
 */
class HotPlugSource : public QObject
{
    Q_OBJECT

public:
    explicit HotPlugSource(QObject *parent = nullptr);
    ~HotPlugSource() override;

    // Whether events can arrive at all.
    virtual bool isActive() const { return false; }

signals:
    void deviceChanged(const HotPlugEvent &event);
};

#endif // HOTPLUGSOURCE_H
