#include "mydmm.h"

#include "dmmdata.h"
#include "portfinder.h"
#include "readpacer.h"
#include "usbpnpdetector.h"

#include <QDebug>
#include <QFile>
#include <QSerialPort>
#include <QTimerEvent>

#include <cerrno>
#include <unistd.h>

const char *const MyDmm::PortOverrideVariable = "METERDESK_PORT";

namespace {

constexpr uchar RxHeader0 = 0xAB;
constexpr uchar RxHeader1 = 0xCD;
constexpr uchar TxHeader0 = 0xAA;
constexpr uchar TxHeader1 = 0xBB;
constexpr int MinFrameLength = 6; // header, length, type, checksum

// The USB device interface class the detector watches.
const QUuid UsbDeviceInterfaceClass(0xA5DCBF10, 0x6530, 0x11D2, 0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED);

quint16 byteSum(const char *data, int length)
{
    quint16 sum = 0;
    for (int i = 0; i < length; ++i)
        sum = quint16(sum + uchar(data[i]));
    return sum;
}

// The code tables share their texts, so a reading stores no copies of them.
const QString &bandText(int code)
{
    static const QString texts[] = { QStringLiteral("10-10kHz"), QStringLiteral("10-1kHz"),
                                     QStringLiteral("10-500Hz"), QString() };
    switch (code) {
    case 1: return texts[0];
    case 2: return texts[1];
    case 4: return texts[2];
    default: return texts[3];
    }
}

const QString *unitTextFor(int code)
{
    static const QString texts[] = { QStringLiteral("m/S2"), QStringLiteral("cm/s"), QStringLiteral("mm") };
    switch (code) {
    case 1: return &texts[0];
    case 2: return &texts[1];
    case 4: return &texts[2];
    default: return nullptr;
    }
}

const QString &functionText(int code)
{
    static const QString texts[] = { QStringLiteral("Ap"), QStringLiteral("Dp-p"),
                                     QStringLiteral("Vrms"), QString() };
    switch (code) {
    case 1: return texts[0];
    case 2: return texts[1];
    case 4: return texts[2];
    default: return texts[3];
    }
}

int lowNibble(const QByteArray &frame, int offset)
{
    return uchar(frame.at(offset)) & 0x0F;
}

} // namespace

MyDmm::MyDmm(QObject *parent)
    : QObject(parent)
    , finder(new PortFinder)
    , pacer(new ReadPacer(this))
{
    readClock.start();
    connect(pacer, &ReadPacer::received, this, [this](const QByteArray &data) { deliver(data, true); });
    detector = new USBPNPDetector(&UsbDeviceInterfaceClass, 1, nullptr);
    connect(detector, &USBPNPDetector::deviceRemoved, this, &MyDmm::slotUSBRemoved);
}

MyDmm::~MyDmm()
{
    delete detector;
    detector = nullptr;
    if (portOpen) {
        stopSampleTimer();
        pacer->detach();
        port->close();
        delete port;
        port = nullptr;
        portOpen = false;
        emit closed();
    }
    delete retiredPort.data();
}

void MyDmm::setPortFinder(PortFinder *newFinder)
{
    finder.reset(newFinder ? newFinder : new PortFinder);
}

QString MyDmm::portName() const
{
    return port ? port->portName() : QString();
}

bool MyDmm::failOpen(OpenError error, const QString &portName, const QString &text)
{
    openError = error;
    openErrorPort = portName;
    openErrorText = text;
    return false;
}

namespace {

// QSerialPort reports a denied device and a port locked by another program
// alike; only the device's permissions tell them apart. The effective ids
// are what the kernel checks on open().
bool accessDenied(const QString &path)
{
    if (::euidaccess(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
        return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

} // namespace

bool MyDmm::open()
{
    if (portOpen)
        return failOpen(AlreadyOpen);

    PortFinder::Port found;
    const QString override = qEnvironmentVariable(PortOverrideVariable);
    if (override.isEmpty()) {
        const auto ports = finder->ports();
        for (const PortFinder::Port &p : ports) {
            if (p.hasVendorId && p.hasProductId && p.vendorId == AdapterVendorId
                && p.productId == AdapterProductId) {
                found = p;
                break;
            }
        }
        if (found.name.isEmpty() && found.systemLocation.isEmpty())
            return failOpen(NoPortFound);
    } else {
        found.name = found.systemLocation = override;
    }
    return openPort(found);
}

bool MyDmm::openPort(const PortFinder::Port &which)
{
    if (portOpen)
        return failOpen(AlreadyOpen);
    const QString name = which.systemLocation.isEmpty() ? which.name : which.systemLocation;
    if (name.isEmpty())
        return failOpen(NoPortFound);

    port = new QSerialPort;
    port->setPortName(name);
    if (!port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port->error();
        const QString text = port->errorString();
        qDebug() << "cannot open" << name << text;
        delete port;
        port = nullptr;
        const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
        if (error == QSerialPort::PermissionError)
            return failOpen(accessDenied(path) ? PermissionDenied : PortBusy, name, text);
        return failOpen(OpenFailed, name, text);
    }
    openError = NoOpenError;
    openErrorPort.clear();
    openErrorText.clear();
    // Line settings after opening; a pseudo-terminal refuses some of them
    // (modem lines), which must not stop the link.
    port->setBaudRate(QSerialPort::Baud19200, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setFlowControl(QSerialPort::NoFlowControl);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->clearError();

    connect(port, &QSerialPort::readyRead, this, &MyDmm::portReadyRead);
    connect(port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onPortError(error); });
    pacer->attach(port);

    if (sampleTimerId == 0 && sampleRateSetting > 0)
        startSampleTimer();

    portOpen = true;
    closedByLoss = false;
    openedPort = which;
    emit opened();
    return true;
}

void MyDmm::loseConnection()
{
    if (!portOpen)
        return;
    losingPort = true;
    close();
}

void MyDmm::close()
{
    if (!portOpen)
        return;
    stopSampleTimer();
    pacer->detach();
    port->disconnect(this);
    port->close();
    // close() may run inside one of the port's own signals (a pulled cable,
    // or a receiver reacting to a reading), so the object goes later.
    delete retiredPort.data();
    retiredPort = port;
    port->deleteLater();
    port = nullptr;
    portOpen = false;
    // A close asked by anyone else is no loss.
    closedByLoss = losingPort;
    losingPort = false;
    emit closed();
}

void MyDmm::onPortError(int error)
{
    // A pulled cable shows up as a read or resource error, repeated for as
    // long as the port stays open.
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        qDebug() << "serial port lost:" << (port ? port->errorString() : QString());
        loseConnection();
    }
}

void MyDmm::setSampleRate(int ms)
{
    sampleRateSetting = ms;
    if (portOpen) {
        stopSampleTimer();
        if (ms > 0)
            startSampleTimer();
    }
}

void MyDmm::startSampleTimer()
{
    sampleTimerId = startTimer(sampleRateSetting, Qt::CoarseTimer);
}

void MyDmm::stopSampleTimer()
{
    if (sampleTimerId != 0) {
        killTimer(sampleTimerId);
        sampleTimerId = 0;
    }
}

void MyDmm::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == sampleTimerId) {
        sampleDue = true;
        sampleDueNs = readClock.nsecsElapsed();
    } else {
        QObject::timerEvent(event);
    }
}

void MyDmm::portReadyRead()
{
    if (!port || port->bytesAvailable() <= 0)
        return;
    const QByteArray data = port->readAll();
    if (!data.isEmpty())
        deliver(data, false);
    // The rest of a stream comes at the line's pace: read it by ticks.
    if (portOpen)
        pacer->arrived();
}

void MyDmm::deliver(const QByteArray &data, bool spread)
{
    // Bytes the notifier hands over came just now, at the line's pace; a
    // tick's came since the read before.
    const qint64 now = readClock.nsecsElapsed();
    qint64 perByte = LineByteNs;
    if (spread && lastReadNs >= 0 && !data.isEmpty())
        perByte = qMax(perByte, (now - lastReadNs) / data.size());
    lastReadNs = now;
    // A receiver may run a nested event loop that reads more meanwhile.
    const ReadStamp outer = stamp;
    stamp.valid = true;
    stamp.ns = now;
    stamp.perByteNs = perByte;
    stamp.wallMs = QDateTime::currentMSecsSinceEpoch();
    slotSerialDevRead(data);
    stamp = outer;
}

QDateTime MyDmm::frameTime() const
{
    if (!stamp.valid || frameNs < 0)
        return QDateTime::currentDateTime();
    // From the epoch's count, not by adding to a local time, which would
    // work out the local time twice (some 5,000 instructions a reading).
    return QDateTime::fromMSecsSinceEpoch(stamp.wallMs - (stamp.ns - frameNs) / 1000000);
}

void MyDmm::slotSerialDevRead(QByteArray data)
{
    rxBuffer.append(data);

    // Frames are cut at an offset and the consumed bytes dropped once at the
    // end, so a long backlog costs linear time. rxPos is a member because a
    // receiver may run a nested event loop that feeds more bytes in here.
    while (rxBuffer.size() - rxPos >= 5) {
        const char *b = rxBuffer.constData() + rxPos;
        if (uchar(b[0]) != RxHeader0 || uchar(b[1]) != RxHeader1) {
            rxPos = rxBuffer.size();
            break;
        }
        const int length = uchar(b[2]);
        if (length < MinFrameLength) {
            // Too short to carry a type: drop what it claims, at least the
            // header and length byte, so the loop always advances.
            rxPos += qMax(length, 3);
            continue;
        }
        if (rxBuffer.size() - rxPos < length)
            break;
        const quint16 expected = quint16((uchar(b[length - 2]) << 8) | uchar(b[length - 1]));
        const bool good = byteSum(b, length - 2) == expected;
        const QByteArray frame(b, length);
        rxPos += length;
        if (good) {
            lastFrame = frame;
            if (stamp.valid) {
                // Its last byte came before the bytes after it.
                const qint64 after = rxBuffer.size() - rxPos;
                frameNs = qMax(lastFrameNs, stamp.ns - after * stamp.perByteNs);
                lastFrameNs = frameNs;
            }
            dispatchFrame(lastFrame);
            frameNs = -1;
        }
    }
    if (rxPos > 0) {
        rxBuffer.remove(0, qMin(rxPos, rxBuffer.size()));
        rxPos = 0;
    }
}

int MyDmm::dispatchFrame(const QByteArray &frame)
{
    if (frame.size() < 4)
        return -1;
    switch (frame.at(3)) {
    case 0:
        // A non-positive rate runs no timer: every live reading passes.
        // The first frame that came after the tick: a tick's read brings
        // frames from before it too.
        if (sampleRateSetting > 0 && (!sampleDue || (frameNs >= 0 && frameNs < sampleDueNs)))
            return 0;
        if (DmmData *reading = decodeLiveReading(frame)) {
            sampleDue = false;
            emit display(reading);
        }
        return 0;
    case 1:
        if (DmmData *reading = decodeStoredReading(frame))
            emit displayStore(reading);
        return 0;
    default:
        return -1;
    }
}

void MyDmm::slotUSBRemoved(HIDDeviceInfo info)
{
    if (portOpen && port && info.deviceName == port->portName())
        loseConnection();
}

bool MyDmm::sendFrame(const QByteArray &payload)
{
    if (!portOpen || !port)
        return false;
    const QByteArray frame = buildFrame(payload);
    return port->write(frame) == frame.size();
}

QByteArray MyDmm::buildFrame(const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 5);
    frame.append(char(TxHeader0));
    frame.append(char(TxHeader1));
    frame.append(char((payload.size() + 2) & 0xFF));
    frame.append(payload);
    const quint16 sum = byteSum(frame.constData(), frame.size());
    frame.append(char(sum >> 8));
    frame.append(char(sum & 0xFF));
    return frame;
}

QByteArray MyDmm::clockPayload(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int fields[] = { (d.year() + 48) & 0xFF, d.month(), d.day(), t.hour(), t.minute(), t.second() };
    QByteArray payload(1, '0');
    for (int v : fields)
        payload.append(char((v / 10) * 16 + v % 10));
    return payload;
}

void MyDmm::setMeterClock(const QDateTime &dt)
{
    if (portOpen)
        sendFrame(clockPayload(dt));
}

bool MyDmm::sendCommand10()
{
    return sendFrame(QByteArrayLiteral("10"));
}

void MyDmm::requestStoredReadings()
{
    sendFrame(QByteArrayLiteral("12"));
}

int MyDmm::valueKind(const QByteArray &frame)
{
    const QByteArray six = frame.mid(4, 6);
    if (six.contains('L'))
        return six.contains('-') ? 1 : 2;
    if (six.contains("--"))
        return 3;
    return 0;
}

namespace {
// Bounds the table of shared value texts (about 100 bytes an entry).
constexpr int MaxSharedValueTexts = 1 << 14;
}

QString MyDmm::fieldText(const QByteArray &frame, int offset, int length)
{
    QByteArray bytes = frame.mid(offset, length);
    bytes.replace('\0', ' ');
    return QString::fromLatin1(bytes);
}

int MyDmm::batteryLevelForCode(int code)
{
    if (code >= 8)
        return 3;
    if (code >= 4)
        return 2;
    if (code >= 2)
        return 1;
    return 0;
}

void MyDmm::decodeCommon(const QByteArray &frame, DmmData *reading)
{
    reading->setBand(bandText(lowNibble(frame, 13)));

    const int indicators = lowNibble(frame, 14);
    reading->setMaxHold(indicators & 0x1);
    reading->setFlag1(indicators & 0x2);
    reading->setFlag2(indicators & 0x4);
    reading->setFlag3(indicators & 0x8);

    const int unitCode = lowNibble(frame, 15);
    if (const QString *text = unitTextFor(unitCode))
        unitText = *text;
    reading->setUnit(unitCode, unitText);

    reading->setFunction(functionText(lowNibble(frame, 16)));
    reading->setBatteryLevel(batteryLevelForCode(lowNibble(frame, 17)));

    static const QString underRange = QStringLiteral("   -OL");
    static const QString overRange = QStringLiteral("    OL");
    static const QString noReading = QStringLiteral("----");
    switch (valueKind(frame)) {
    case 1:
        reading->appendValue(0.0);
        reading->appendValueText(underRange);
        reading->setStatus(DmmData::UnderRange);
        break;
    case 2:
        reading->appendValue(0.0);
        reading->appendValueText(overRange);
        reading->setStatus(DmmData::OverRange);
        break;
    case 3:
        reading->appendValue(0.0);
        reading->appendValueText(noReading);
        reading->setStatus(DmmData::NoReading);
        break;
    default: {
        // A long recording holds millions of readings but a few thousand
        // distinct value texts: readings with the same text share one.
        const QByteArray raw = frame.mid(4, 5);
        QString text = valueTexts.value(raw);
        if (text.isNull()) {
            text = fieldText(frame, 4, 5);
            if (valueTexts.size() >= MaxSharedValueTexts)
                valueTexts.clear();
            valueTexts.insert(raw, text);
        }
        reading->appendValue(text.toDouble());
        reading->appendValueText(text);
        reading->setStatus(DmmData::Number);
        break;
    }
    }
}

DmmData *MyDmm::decodeLiveReading(const QByteArray &frame)
{
    if (frame.size() < MinReadingFrameLength)
        return nullptr;
    auto *reading = new DmmData;
    decodeCommon(frame, reading);
    reading->setDateTime(frameTime());
    reading->setStored(false);
    return reading;
}

DmmData *MyDmm::decodeStoredReading(const QByteArray &frame)
{
    qDebug().noquote() << "stored frame" << frame.toHex(' ');
    if (frame.size() < MinReadingFrameLength)
        return nullptr;
    auto *reading = new DmmData;
    decodeCommon(frame, reading);
    reading->setRecordNumber(1000 * lowNibble(frame, 9) + 100 * lowNibble(frame, 10)
                             + 10 * lowNibble(frame, 11) + lowNibble(frame, 12));
    reading->setDateTime(frameTime());
    reading->setStored(true);
    return reading;
}
