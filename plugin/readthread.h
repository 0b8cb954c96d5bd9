#ifndef READTHREAD_H
#define READTHREAD_H

#include <QThread>

#include <atomic>
#include <memory>

class SerialDev;

/*
 * Asks a device to run its readData() in the device's own thread (a queued
 * call); it never touches the device itself. One call at a time: the next
 * is queued 100 ms after the last has run, so a library whose reads block
 * slows the reads, not the device's thread. Made by SerialDev::open() and
 * stopped by SerialDev::close(), which owns it.
 */
class ReadThread : public QThread
{
public:
    explicit ReadThread(SerialDev *device);
    ~ReadThread() override;

    // Ends the polling loop, also when asked before the thread has begun,
    // and drops a call still queued.
    void requestStop();
    // No more calls to the device, for a thread left to finish on its own.
    void forgetDevice() { device = nullptr; }

protected:
    void run() override;

private:
    struct Poll;

    // Shared with the call queued to the device's thread, which may run
    // after this object is gone.
    const std::shared_ptr<Poll> poll;
    std::atomic<SerialDev *> device;
};

#endif // READTHREAD_H
