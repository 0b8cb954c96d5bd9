#ifndef FAKESERIALPORT_H
#define FAKESERIALPORT_H

// A pseudo-terminal standing in for the meter's serial port: the meter
// connection opens `path` (the slave side), the test holds both ends open.
// `path` stays empty when no pseudo-terminal could be had.

#include <QString>

#include <pty.h>
#include <unistd.h>

namespace testsupport {

class FakeSerialPort
{
public:
    FakeSerialPort()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~FakeSerialPort()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    FakeSerialPort(const FakeSerialPort &) = delete;
    FakeSerialPort &operator=(const FakeSerialPort &) = delete;

    int master = -1;
    int slave = -1;
    QString path;
};

} // namespace testsupport

#endif // FAKESERIALPORT_H
