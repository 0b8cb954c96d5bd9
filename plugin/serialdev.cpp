#include "serialdev.h"

#include "readthread.h"

#include <QDebug>

SerialDev::SerialDev(QObject *parent)
    : QObject(parent)
{
}

SerialDev::~SerialDev()
{
    // Subclasses close before they go; this only makes sure no thread keeps
    // polling a dead object.
    stopReadThread();
}

bool SerialDev::open()
{
    readThread = new ReadThread(this);
    // A thread given up by close() (see stopReadThread) reclaims itself once
    // it finishes; one stopped in time is deleted at once, which drops this.
    connect(readThread, &QThread::finished, readThread, &QObject::deleteLater);
    if (!readThread->isRunning())
        readThread->start(QThread::InheritPriority);
    setOpen(true);
    emit opened();
    return true;
}

void SerialDev::close()
{
    stopReadThread();
    if (isOpen()) {
        setOpen(false);
        emit closed();
    }
}

bool SerialDev::isOpen() const
{
    return openFlag;
}

void SerialDev::setOpen(bool open)
{
    openFlag = open;
}

void SerialDev::stopReadThread()
{
    if (!readThread)
        return;
    ReadThread *thread = readThread;
    readThread = nullptr;
    if (thread->isRunning()) {
        thread->requestStop();
        if (!thread->wait(3000)) {
            qDebug() << "Failed to stop the ThreadTask.";
            // Still running: it must not be destroyed now. It stops at its
            // next check and deletes itself through finished().
            thread->forgetDevice();
            return;
        }
    }
    delete thread;
}
