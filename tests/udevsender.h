#ifndef UDEVSENDER_H
#define UDEVSENDER_H

/*
 * Sends device events the way the udev daemon announces them to its
 * monitors: a netlink multicast on the kobject-uevent family, group 2, with
 * the "libudev" header in front of the NUL-separated KEY=value properties.
 * Needs CAP_NET_ADMIN in the network namespace; use it in a private one so
 * the host's listeners never see these events.
 */

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace UdevSender {

constexpr quint32 Magic = 0xfeedcafe;
constexpr int HeaderSize = 40;
constexpr unsigned UdevGroup = 2;

// MurmurHash2, seed 0: the hash a monitor's kernel-side filter compares
// with the subsystem field of the header.
inline quint32 murmurHash2(const QByteArray &key)
{
    const quint32 m = 0x5bd1e995;
    const int r = 24;
    int len = key.size();
    const auto *data = reinterpret_cast<const unsigned char *>(key.constData());
    quint32 h = quint32(len);
    while (len >= 4) {
        quint32 k;
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    switch (len) {
    case 3:
        h ^= quint32(data[2]) << 16;
        Q_FALLTHROUGH();
    case 2:
        h ^= quint32(data[1]) << 8;
        Q_FALLTHROUGH();
    case 1:
        h ^= quint32(data[0]);
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

using Properties = QList<QPair<QByteArray, QByteArray>>;

inline void putWord(QByteArray &buffer, int offset, quint32 value)
{
    std::memcpy(buffer.data() + offset, &value, 4);
}

// One message: 8-byte prefix, then magic, header size, properties offset
// and length, subsystem hash, devtype hash, tag bloom (two words). Magic and
// hashes in network byte order, the sizes in host order.
inline QByteArray message(const Properties &properties)
{
    QByteArray body;
    QByteArray subsystem;
    for (const auto &p : properties) {
        body += p.first + '=' + p.second + '\0';
        if (p.first == "SUBSYSTEM")
            subsystem = p.second;
    }
    QByteArray header(HeaderSize, '\0');
    std::memcpy(header.data(), "libudev", 8);
    putWord(header, 8, htonl(Magic));
    putWord(header, 12, HeaderSize);
    putWord(header, 16, HeaderSize);
    putWord(header, 20, quint32(body.size()));
    putWord(header, 24, htonl(murmurHash2(subsystem)));
    return header + body;
}

// Properties of a serial port event as the daemon sends them; portName is
// the device node below /dev.
inline Properties ttyProperties(const QByteArray &action, const QByteArray &portName, quint64 seqnum)
{
    const QByteArray sysname = portName.mid(portName.lastIndexOf('/') + 1);
    return { { "ACTION", action },
             { "DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + sysname + "/tty/" + sysname },
             { "SUBSYSTEM", "tty" },
             { "DEVNAME", "/dev/" + portName },
             { "SEQNUM", QByteArray::number(seqnum) },
             { "MAJOR", "188" },
             { "MINOR", "0" } };
}

inline bool multicast(const QByteArray &payload, QString *error)
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        *error = QStringLiteral("netlink socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_groups = UdevGroup;
    const ssize_t sent = sendto(fd, payload.constData(), size_t(payload.size()), 0,
                                reinterpret_cast<const sockaddr *>(&to), sizeof to);
    const int sendErrno = errno;
    ::close(fd);
    if (sent != payload.size()) {
        *error = QStringLiteral("netlink send: %1").arg(QString::fromLocal8Bit(strerror(sendErrno)));
        return false;
    }
    return true;
}

} // namespace UdevSender

#endif // UDEVSENDER_H
