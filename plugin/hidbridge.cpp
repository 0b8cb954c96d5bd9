#include "hidbridge.h"

#include "usbnotification.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QMutexLocker>
#include <QtGlobal>

#include <cstring>

namespace {

constexpr quint16 BridgeVid = 0x10C4;
constexpr quint16 BridgePid = 0xEA80;
constexpr int SuccessStatus = 0;
constexpr int InvalidDeviceStatus = 3;
// Fewer bytes came than were asked for; those that came are valid.
constexpr int ReadTimedOutStatus = 0x12;
constexpr HidUartFunctions::Dword PathString = 3;
constexpr HidUartFunctions::Dword SerialString = 4;
constexpr HidUartFunctions::Dword ReadTimeoutMs = 0;
constexpr HidUartFunctions::Dword WriteTimeoutMs = 500;
constexpr HidUartFunctions::Dword ReadChunk = 1024;
// How long one refresh may hold the caller's (the GUI) thread.
constexpr qint64 RefreshBudgetMs = 100;

// A vendor string: up to its first zero byte, never beyond the buffer.
QString bufferText(const char *buffer, size_t size)
{
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, size)));
}

} // namespace

HidBridge::HidBridge(QObject *parent)
    : SerialDev(parent)
{
}

HidBridge::~HidBridge()
{
    // A host may unload the plug-in with the bridge still open: end the
    // read thread and give the handle back first.
    close();
    delete notification;
    clearDevices();
}

bool HidBridge::loadLibrary()
{
    // Never unloaded: the function table points into it for the life of
    // the process.
    QLibrary library(libraryPath);
    if (!library.load())
        return false;
    functions.resolve(library);
    return true;
}

void HidBridge::init(const QString &libraryPath)
{
    // An open bridge's handle belongs to the library that opened it: close
    // it there before another library's functions take its place.
    if (isOpen())
        close();
    this->libraryPath = libraryPath;
    delete notification;
    notification = nullptr;
    loadLibrary();
    refresh();
    notification = new USBNotification(this);
    notification->hide();
    connect(notification, &USBNotification::removed, this, &HidBridge::slotUsbRemoved);
    connect(notification, &USBNotification::arrival, this, &HidBridge::slotUsbArrival);
}

void HidBridge::clearDevices()
{
    currentDevice = nullptr;
    qDeleteAll(devices);
    devices.clear();
}

bool HidBridge::refresh()
{
    if (isOpen())
        return false;
    clearDevices();
    if (!functions.has(HidUartFunctions::GetNumDevices) || !functions.has(HidUartFunctions::GetString))
        return false;
    const auto getNumDevices = functions.get<HidUartFunctions::GetNumDevicesFn>(HidUartFunctions::GetNumDevices);
    const auto getString = functions.get<HidUartFunctions::GetStringFn>(HidUartFunctions::GetString);

    char serialBuffer[260];
    char pathBuffer[512];
    QElapsedTimer held;
    held.start();
    HidUartFunctions::Dword count = 0;
    if (getNumDevices(&count, BridgeVid, BridgePid) != 0)
        return false;
    // The count is the library's word only up to a sane number of bridges,
    // and the list ends early rather than keep the host's thread waiting.
    count = qMin(count, HidUartFunctions::Dword(MaxDevices));
    for (HidUartFunctions::Dword number = 0; number < count; ++number) {
        if (number > 0 && held.hasExpired(RefreshBudgetMs))
            break;
        // Cleared for every device: a failed call must not leave the
        // previous bridge's strings to be taken for this one's.
        std::memset(serialBuffer, 0, sizeof serialBuffer);
        std::memset(pathBuffer, 0, sizeof pathBuffer);
        getString(number, BridgeVid, BridgePid, serialBuffer, SerialString);
        getString(number, BridgeVid, BridgePid, pathBuffer, PathString);
        const QString serial = bufferText(serialBuffer, sizeof serialBuffer);
        const QString path = bufferText(pathBuffer, sizeof pathBuffer);
        if (serial.isEmpty() || path.isEmpty())
            continue;
        devices.append(new BridgeDevice { quint32(number), BridgeVid, BridgePid, serial, path });
    }
    if (!devices.isEmpty())
        currentDevice = devices.first();
    emit usbRefreshed(devices.size());
    return true;
}

int HidBridge::deviceCount()
{
    return devices.size();
}

void HidBridge::setUartConfig(const quint32 &baudRate, const quint8 &dataBits, const quint8 &stopBits,
                              const quint8 &parity)
{
    this->baudRate = baudRate;
    this->dataBits = dataBits;
    this->stopBits = stopBits;
    this->parity = parity;
}

bool HidBridge::open()
{
    if (isOpen() || devices.isEmpty())
        return false;
    // Everything an open bridge is configured and closed with; without one
    // of them it is not opened at all.
    for (auto needed : { HidUartFunctions::Open, HidUartFunctions::Close, HidUartFunctions::SetUartConfig,
                         HidUartFunctions::SetTimeouts, HidUartFunctions::FlushBuffers }) {
        if (!functions.has(needed))
            return false;
    }
    const BridgeDevice *first = devices.first();
    HidUartFunctions::Device handle = nullptr;
    const auto openDevice = functions.get<HidUartFunctions::OpenFn>(HidUartFunctions::Open);
    if (openDevice(&handle, first->deviceNum, first->vid, first->pid) != 0 || !handle)
        return false;
    deviceHandle = handle;
    functions.get<HidUartFunctions::SetUartConfigFn>(HidUartFunctions::SetUartConfig)(
        deviceHandle, baudRate, dataBits, parity, stopBits, flowControl);
    functions.get<HidUartFunctions::SetTimeoutsFn>(HidUartFunctions::SetTimeouts)(deviceHandle, ReadTimeoutMs,
                                                                                  WriteTimeoutMs);
    functions.get<HidUartFunctions::FlushBuffersFn>(HidUartFunctions::FlushBuffers)(deviceHandle, 1, 1);
    return SerialDev::open();
}

void HidBridge::close()
{
    if (isOpen() && deviceHandle) {
        // init() closes before it binds another library, so this is the
        // table that opened the handle; still, never a null entry.
        if (functions.has(HidUartFunctions::Close))
            functions.get<HidUartFunctions::CloseFn>(HidUartFunctions::Close)(deviceHandle);
        deviceHandle = nullptr;
    }
    currentDevice = nullptr;
    SerialDev::close();
}

int HidBridge::write(const QByteArray &data)
{
    if (!isOpen() || !deviceHandle || !functions.has(HidUartFunctions::Write))
        return InvalidDeviceStatus;
    HidUartFunctions::Dword written = 0;
    auto *bytes = reinterpret_cast<HidUartFunctions::Byte *>(const_cast<char *>(data.constData()));
    return functions.get<HidUartFunctions::WriteFn>(HidUartFunctions::Write)(deviceHandle, bytes,
                                                                             HidUartFunctions::Dword(data.size()),
                                                                             &written);
}

void HidBridge::readData()
{
    if (!deviceHandle || !functions.has(HidUartFunctions::Read))
        return;
    // A receiver of read() that runs a nested event loop lets the next poll
    // in while rxMutex is still held further up this thread: leave the
    // bytes to a later poll instead of locking this thread out for good.
    if (!rxMutex.tryLock())
        return;
    rxMutex.unlock();
    // Cleared, so that a count the library did not fill never carries
    // anything of ours.
    HidUartFunctions::Byte buffer[ReadChunk] = {};
    HidUartFunctions::Dword count = 0;
    const int status =
        functions.get<HidUartFunctions::ReadFn>(HidUartFunctions::Read)(deviceHandle, buffer, ReadChunk, &count);
    // A failed read delivers nothing, whatever count it set.
    if ((status != SuccessStatus && status != ReadTimedOutStatus) || count == 0)
        return;
    // A library that claims more than it was asked for gets no say beyond
    // the buffer.
    const int size = int(qMin(count, ReadChunk));
    QMutexLocker lock(&rxMutex);
    rxData = QByteArray(reinterpret_cast<const char *>(buffer), size);
    emit read(rxData);
}

bool HidBridge::isOpen() const
{
    return SerialDev::isOpen();
}

bool HidBridge::connectSignal(const char *signal, const QObject *receiver, const char *member, bool connect)
{
    if (connect)
        return bool(QObject::connect(this, signal, receiver, member, Qt::AutoConnection));
    return QObject::disconnect(this, signal, receiver, member);
}

void HidBridge::slotUsbRemoved()
{
    close();
    emit removed();
}

void HidBridge::slotUsbArrival()
{
    emit arrival();
}
