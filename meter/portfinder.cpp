/*
 * Lists the serial ports through QSerialPortInfo and fills in from sysfs what it does not give.
 * For each tty it walks up from the tty's device link to the USB device folder, the first one
 * holding idVendor, which yields the adapter's port path and, where the ids are missing, its
 * vendor and product ids. The helpers take the sysfs root as a parameter and never climb above it
 * or past "/".
 */
#include "portfinder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

PortFinder::~PortFinder() = default;

QList<PortFinder::Port> PortFinder::ports() const
{
    QList<Port> result;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        Port p;
        p.name = info.portName();
        p.systemLocation = info.systemLocation();
        p.hasVendorId = info.hasVendorIdentifier();
        p.hasProductId = info.hasProductIdentifier();
        p.vendorId = info.vendorIdentifier();
        p.productId = info.productIdentifier();
        p.serialNumber = info.serialNumber();
        // The sysfs root is fixed here; a name with no such tty entry gives an empty path.
        p.usbPortPath = usbPortPathFromSysfs(QStringLiteral("/sys"), p.name);
        // The ids from sysfs replace both at once, and only when either is missing.
        if (!p.hasVendorId || !p.hasProductId) {
            quint16 vid = 0;
            quint16 pid = 0;
            if (usbIdsFromSysfs(QStringLiteral("/sys"), p.name, &vid, &pid)) {
                p.hasVendorId = p.hasProductId = true;
                p.vendorId = vid;
                p.productId = pid;
            }
        }
        result.append(p);
    }
    return result;
}

static bool readHexFile(const QString &path, quint16 *value)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    // The file holds hex text with a newline, such as "1a86\n", which trims and parses to 0x1A86;
    // anything above 0xFFFF is refused so it fits a quint16.
    const uint v = QString::fromLatin1(f.readAll()).trimmed().toUInt(&ok, 16);
    if (!ok || v > 0xFFFF)
        return false;
    *value = quint16(v);
    return true;
}

bool PortFinder::usbIdsFromSysfs(const QString &sysRoot, const QString &portName,
                                 quint16 *vendorId, quint16 *productId)
{
    // An empty name, or one with a slash, would not name an entry of class/tty.
    if (portName.isEmpty() || portName.contains(QLatin1Char('/')))
        return false;
    const QString device = sysRoot + QStringLiteral("/class/tty/") + portName + QStringLiteral("/device");
    // A missing device link gives an empty canonical path, so the loop below never runs.
    QString dir = QFileInfo(device).canonicalFilePath();
    const QString stop = QFileInfo(sysRoot).canonicalFilePath();
    // The interface node sits below the USB device that carries the ids.
    while (!dir.isEmpty() && dir != stop && dir != QLatin1String("/")) {
        quint16 vid = 0;
        quint16 pid = 0;
        if (readHexFile(dir + QStringLiteral("/idVendor"), &vid)
            && readHexFile(dir + QStringLiteral("/idProduct"), &pid)) {
            *vendorId = vid;
            *productId = pid;
            return true;
        }
        // Moves to the parent folder; the loop stops at the canonical root or "/".
        dir = QFileInfo(dir).path();
    }
    return false;
}

QString PortFinder::usbPortPathFromSysfs(const QString &sysRoot, const QString &portName)
{
    if (portName.isEmpty() || portName.contains(QLatin1Char('/')))
        return QString();
    const QString device = sysRoot + QStringLiteral("/class/tty/") + portName + QStringLiteral("/device");
    QString dir = QFileInfo(device).canonicalFilePath();
    const QString stop = QFileInfo(sysRoot).canonicalFilePath();
    while (!dir.isEmpty() && dir != stop && dir != QLatin1String("/")) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return QFileInfo(dir).fileName();
        dir = QFileInfo(dir).path();
    }
    return QString();
}
