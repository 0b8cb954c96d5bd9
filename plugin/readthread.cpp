#include "readthread.h"

#include "serialdev.h"

#include <QMetaObject>

ReadThread::ReadThread(SerialDev *device)
    : device(device)
{
}

ReadThread::~ReadThread() = default;

void ReadThread::run()
{
    while (!stopRequested) {
        if (SerialDev *target = device.load())
            QMetaObject::invokeMethod(target, "readData", Qt::AutoConnection);
        QThread::msleep(100);
    }
}
