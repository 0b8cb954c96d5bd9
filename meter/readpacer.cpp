#include "readpacer.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

ReadPacer::ReadPacer(QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
{
    // Precise, so the ticks stay evenly spaced: the views take their
    // batches on the readings' turns.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(Tick);
    connect(timer, &QTimer::timeout, this, &ReadPacer::tick);
}

void ReadPacer::attach(QSerialPort *port)
{
    detach();
#ifdef Q_OS_LINUX
    // The port watches its descriptor with a read notifier of its own.
    const int fd = int(port->handle());
    const auto notifiers = port->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *n : notifiers) {
        if (n->type() == QSocketNotifier::Read && n->socket() == fd) {
            notifier = n;
            descriptor = fd;
            break;
        }
    }
#else
    Q_UNUSED(port)
#endif
}

void ReadPacer::detach()
{
    timer->stop();
    lastArrival.invalidate();
    notifier = nullptr;
    descriptor = -1;
}

bool ReadPacer::isTicking() const
{
    return timer->isActive();
}

void ReadPacer::arrived()
{
    if (!notifier || timer->isActive())
        return;
    const bool streaming = lastArrival.isValid() && lastArrival.elapsed() < StreamGap;
    lastArrival.start();
    if (streaming) {
        notifier->setEnabled(false);
        timer->start();
    }
}

void ReadPacer::handBack()
{
    timer->stop();
    if (notifier)
        notifier->setEnabled(true);
}

bool ReadPacer::hungUp() const
{
    pollfd p { descriptor, POLLIN, 0 };
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ReadPacer::tick()
{
    if (!notifier) {
        handBack();
        return;
    }
    QByteArray data;
    bool failed = false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(descriptor, chunk, sizeof chunk);
        if (n > 0) {
            data.append(chunk, int(n));
            if (size_t(n) < sizeof chunk)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The port reads with no minimum count, so a line with nothing to
        // read gives 0, as does one that hung up: the poll tells them
        // apart. An error or a hang-up is left to the port's own read,
        // which reports it.
        failed = n < 0 ? errno != EAGAIN && errno != EWOULDBLOCK : hungUp();
        break;
    }
    if (data.isEmpty() || failed)
        handBack();
    if (!data.isEmpty()) {
        ++reads;
        emit received(data);
    }
}
