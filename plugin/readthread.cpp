#include "readthread.h"

#include "serialdev.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace {

constexpr int PollPeriodMs = 100;

} // namespace

struct ReadThread::Poll
{
    QMutex mutex;
    QWaitCondition changed;
    bool stop = false;
    bool outstanding = false; // a readData() call queued and not yet run

    // In the device's thread.
    void read(SerialDev *device)
    {
        bool stopped;
        {
            QMutexLocker lock(&mutex);
            stopped = stop;
        }
        if (!stopped)
            QMetaObject::invokeMethod(device, "readData", Qt::DirectConnection);
        QMutexLocker lock(&mutex);
        outstanding = false;
        changed.wakeAll();
    }
};

ReadThread::ReadThread(SerialDev *device)
    : poll(std::make_shared<Poll>())
    , device(device)
{
}

ReadThread::~ReadThread() = default;

void ReadThread::requestStop()
{
    QMutexLocker lock(&poll->mutex);
    poll->stop = true;
    poll->changed.wakeAll();
}

void ReadThread::run()
{
    QMutexLocker lock(&poll->mutex);
    while (!poll->stop) {
        if (SerialDev *target = device.load()) {
            poll->outstanding = true;
            const std::shared_ptr<Poll> shared = poll;
            // Dropped with the device if it goes first.
            QMetaObject::invokeMethod(
                target, [shared, target] { shared->read(target); }, Qt::QueuedConnection);
            while (poll->outstanding && !poll->stop)
                poll->changed.wait(&poll->mutex);
        }
        // A full period after the last read, however long that one took.
        const QDeadlineTimer period(PollPeriodMs);
        while (!poll->stop && poll->changed.wait(&poll->mutex, period)) {
        }
    }
}
