// PortFinder's sysfs fallback, on a fake sysfs tree.

#include "portfinder.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each data row builds its own sysfs tree in a temporary folder and checks both
// PortFinder::usbIdsFromSysfs and PortFinder::usbPortPathFromSysfs on it. A tty's device link
// points at a USB interface folder, and the ids sit one level up, in the USB device folder.
class tst_PortFinder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void usbIdsFromSysfs_data();
    void usbIdsFromSysfs();

private:
    // Creates the parent folders first, because sysfs files sit deep in the tree. It returns true
    // only when the file opens and every byte is written. The result of mkpath is not checked: if
    // it fails, the open fails too.
    static bool write(const QString &path, const QByteArray &text);
};

void tst_PortFinder::initTestCase()
{
    // Installed once for the whole run; cleanup then checks after each test function that no
    // warning was printed.
    testsupport::installWarningGuard();
}

void tst_PortFinder::cleanup()
{
    TESTSUPPORT_CHECK_WARNINGS();
}

bool tst_PortFinder::write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

void tst_PortFinder::usbIdsFromSysfs_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("idVendor");  // empty: no file
    QTest::addColumn<QByteArray>("idProduct");
    QTest::addColumn<bool>("linked");          // class/tty/<port>/device exists
    QTest::addColumn<bool>("found");
    QTest::addColumn<uint>("vid");
    QTest::addColumn<uint>("pid");
    QTest::addColumn<QString>("socket"); // the USB port path, the folder that holds idVendor

    // With no trailing newline and upper-case digits, the ids must still parse to the same values
    // as lower-case text with a newline.
    QTest::newRow("USB adapter") << "ttyUSB0" << QByteArray("1a86\n") << QByteArray("7523\n") << true << true << 0x1A86u << 0x7523u << QString("1-1");
    QTest::newRow("upper-case hex") << "ttyUSB0" << QByteArray("10C4") << QByteArray("EA80") << true << true << 0x10C4u << 0xEA80u << QString("1-1");
    QTest::newRow("no device link") << "ttyS0" << QByteArray("1a86\n") << QByteArray("7523\n") << false << false << 0u << 0u << QString("");
    // The port path does not depend on the ids, so it is still "1-1" when idProduct is missing or
    // an id is bad.
    QTest::newRow("no product id") << "ttyUSB0" << QByteArray("1a86\n") << QByteArray() << true << false << 0u << 0u << QString("1-1");
    QTest::newRow("id not hex") << "ttyUSB0" << QByteArray("zz86\n") << QByteArray("7523\n") << true << false << 0u << 0u << QString("1-1");
    // "11a86" has five hex digits, which is 0x11A86 and so above 0xFFFF. It cannot fit a quint16,
    // so the row expects no match rather than a truncated id.
    QTest::newRow("id too large") << "ttyUSB0" << QByteArray("11a86\n") << QByteArray("7523\n") << true << false << 0u << 0u << QString("1-1");
    // The folder built for these two names is ttyUSB0, with a working device link. A false result
    // therefore has to come from the name being refused, not from a missing folder.
    QTest::newRow("name with a slash") << "../ttyUSB0" << QByteArray("1a86\n") << QByteArray("7523\n") << true << false << 0u << 0u << QString("");
    QTest::newRow("empty name") << "" << QByteArray("1a86\n") << QByteArray("7523\n") << true << false << 0u << 0u << QString("");
}

void tst_PortFinder::usbIdsFromSysfs()
{
    QFETCH(QString, port);
    QFETCH(QByteArray, idVendor);
    QFETCH(QByteArray, idProduct);
    QFETCH(bool, linked);
    QFETCH(bool, found);
    QFETCH(uint, vid);
    QFETCH(uint, pid);
    QFETCH(QString, socket);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // sys/devices/.../usb1/1-1 is the USB device, 1-1:1.0 its interface;
    // the tty's device link points at the interface.
    const QString sys = root.filePath(QStringLiteral("sys"));
    const QString usbDevice = sys + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-1");
    const QString iface = usbDevice + QStringLiteral("/1-1:1.0");
    // Creating the deepest folder also creates the interface folder and the USB device folder. The
    // ttyUSB0/tty folders under the interface mirror where a real tty sits.
    QVERIFY(QDir().mkpath(iface + QStringLiteral("/ttyUSB0/tty")));
    if (!idVendor.isEmpty())
        QVERIFY(write(usbDevice + QStringLiteral("/idVendor"), idVendor));
    if (!idProduct.isEmpty())
        QVERIFY(write(usbDevice + QStringLiteral("/idProduct"), idProduct));
    // Ids above the sysfs root must never be taken for the port's.
    QVERIFY(write(root.filePath(QStringLiteral("idVendor")), "1a86\n"));
    // Decoy ids above the sysfs root and directly in it. A lookup that climbs past the USB device,
    // as in the "no device link" row, would find matching ids here and wrongly report a match.
    QVERIFY(write(root.filePath(QStringLiteral("idProduct")), "7523\n"));
    QVERIFY(write(sys + QStringLiteral("/idVendor"), "1a86\n"));
    QVERIFY(write(sys + QStringLiteral("/idProduct"), "7523\n"));

    // Empty or slashed names are swapped for ttyUSB0 so the tree is still complete and only the
    // name differs.
    const QString ttyDir = sys + QStringLiteral("/class/tty/") + (port.isEmpty() || port.contains('/') ? QStringLiteral("ttyUSB0") : port);
    QVERIFY(QDir().mkpath(ttyDir));
    if (linked)
        QVERIFY(QFile::link(iface, ttyDir + QStringLiteral("/device")));

    // Both start at 0 and failing rows compare them with 0, so a failed lookup must not leave a
    // partial id behind.
    quint16 v = 0;
    quint16 p = 0;
    QCOMPARE(PortFinder::usbIdsFromSysfs(sys, port, &v, &p), found);
    QCOMPARE(uint(v), vid);
    QCOMPARE(uint(p), pid);
    // The expected path is only the USB device's folder name, "1-1", not a full filesystem path.
    // It is empty where no device link can be resolved.
    QCOMPARE(PortFinder::usbPortPathFromSysfs(sys, port), socket);
}

QTEST_GUILESS_MAIN(tst_PortFinder)
#include "tst_portfinder.moc"
