#ifndef BRIDGEDEVICE_H
#define BRIDGEDEVICE_H

#include <QString>
#include <QtGlobal>

// One bridge listed by the vendor library, numbered as it enumerates them.
struct BridgeDevice
{
    quint32 deviceNum = 0;
    quint16 vid = 0;
    quint16 pid = 0;
    QString serial;
    QString path;
};

#endif // BRIDGEDEVICE_H
