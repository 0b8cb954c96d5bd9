#ifndef READTHREAD_H
#define READTHREAD_H

#include <QThread>

#include <atomic>

class SerialDev;

/*
 * Asks a device every 100 ms to run its readData() in the device's own
 * thread (a queued call); it never touches the device itself. Made by
 * SerialDev::open() and stopped by SerialDev::close(), which owns it.
 */
class ReadThread : public QThread
{
public:
    explicit ReadThread(SerialDev *device);
    ~ReadThread() override;

    // Ends the polling loop, also when asked before the thread has begun.
    void requestStop() { stopRequested = true; }
    // No more calls to the device, for a thread left to finish on its own.
    void forgetDevice() { device = nullptr; }

protected:
    void run() override;

private:
    std::atomic_bool stopRequested { false };
    std::atomic<SerialDev *> device;
};

#endif // READTHREAD_H
