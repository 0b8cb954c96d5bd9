/*
 * A stand-in for the vendor's HID-to-UART library, for the plug-in tests.
 * It exports the library's 28 HidUart_* names with the calls the plug-in
 * makes declared from their documented arguments, and behaves like a set of
 * bridges: configurable devices with serial and path strings, a call log
 * with arguments, a receive queue, captured writes and failure switches.
 * The fakeuart_* functions let a test set it up and look inside.
 *
 * Built with FAKEUART_DWORD64 the library's DWORD is 64 bits wide, else 32;
 * FAKEUART_OMIT_<name> leaves HidUart_<name> out.
 */
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef FAKEUART_DWORD64
typedef uint64_t DWORD;
#else
typedef uint32_t DWORD;
#endif
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef int HID_UART_STATUS;
typedef void *HID_UART_DEVICE;

enum {
    Success = 0x00,
    DeviceNotFound = 0x01,
    InvalidHandle = 0x02,
    InvalidDeviceObject = 0x03,
    InvalidParameter = 0x04,
    ReadError = 0x10,
    ReadTimedOut = 0x12,
    DeviceIoFailed = 0x14,
};

#define MaxDevices 8
#define SerialSize 260
#define PathSize 512
#define LogSize 65536
#define QueueSize 65536
#define SlowStringMs 30
#define SlowReadMs 150
/* A read that begins sooner than this after the last one ended came
 * straight after it: the caller did not let the read period pass. */
#define BackToBackMs 50

struct FakeDevice {
    char *serial; /* NULL: the string cannot be read */
    char *path;
    int open;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct FakeDevice devices[MaxDevices];
static int deviceCount;
static int failGetNumDevices, failOpen, nullHandle;
static int hugeCount, slowGetString, slowRead;
static int readAnswerSet, readAnswerStatus;
static DWORD readAnswerCount;
static double lastReadEnd;
static int readCalls, backToBackReads;
static int writeStatus;
static char logText[LogSize];
static size_t logLength;
static unsigned char rxQueue[QueueSize];
static size_t rxLength;
static unsigned char written[QueueSize];
static size_t writtenLength;
static pthread_t ownerThread;
static int ownerSet;
static int foreignCalls;

static void logCall(const char *format, ...)
{
    if (ownerSet && !pthread_equal(pthread_self(), ownerThread))
        ++foreignCalls;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(logText + logLength, LogSize - logLength, format, args);
    va_end(args);
    if (n > 0 && logLength + (size_t)n + 1 < LogSize) {
        logLength += (size_t)n;
        logText[logLength++] = '\n';
        logText[logLength] = '\0';
    }
}

#ifndef FAKEUART_OMIT_Read
static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}
#endif

static void sleepMs(int ms)
{
    struct timespec t = { ms / 1000, (long)(ms % 1000) * 1000000L };
    while (nanosleep(&t, &t) != 0) {
    }
}

static char *copyText(const char *text)
{
    if (!text)
        return NULL;
    size_t n = strlen(text) + 1;
    char *copy = malloc(n);
    memcpy(copy, text, n);
    return copy;
}

static int deviceIndex(HID_UART_DEVICE device)
{
    for (int i = 0; i < deviceCount; ++i) {
        if (device == &devices[i] && devices[i].open)
            return i;
    }
    return -1;
}

/* --- set-up and inspection --------------------------------------------- */

/* Forgets everything; the calling thread becomes the one calls must come from. */
EXPORT void fakeuart_reset(void)
{
    pthread_mutex_lock(&lock);
    for (int i = 0; i < MaxDevices; ++i) {
        free(devices[i].serial);
        free(devices[i].path);
        devices[i].serial = devices[i].path = NULL;
        devices[i].open = 0;
    }
    deviceCount = 0;
    failGetNumDevices = failOpen = nullHandle = 0;
    hugeCount = slowGetString = slowRead = 0;
    readAnswerSet = readAnswerStatus = 0;
    readAnswerCount = 0;
    lastReadEnd = 0;
    readCalls = backToBackReads = 0;
    writeStatus = Success;
    logLength = 0;
    logText[0] = '\0';
    rxLength = writtenLength = 0;
    ownerThread = pthread_self();
    ownerSet = 1;
    foreignCalls = 0;
    pthread_mutex_unlock(&lock);
}

EXPORT int fakeuart_dword_bits(void)
{
    return (int)(sizeof(DWORD) * 8);
}

/* Adds a bridge; serial or path NULL makes that string unreadable. */
EXPORT void fakeuart_add_device(const char *serial, const char *path)
{
    pthread_mutex_lock(&lock);
    if (deviceCount < MaxDevices) {
        devices[deviceCount].serial = copyText(serial);
        devices[deviceCount].path = copyText(path);
        devices[deviceCount].open = 0;
        ++deviceCount;
    }
    pthread_mutex_unlock(&lock);
}

/* Switches: "GetNumDevices" and "Open" fail, "NullHandle" opens to a null
 * handle, "HugeCount" claims the most devices a DWORD holds and answers
 * strings for every number, "SlowGetString" and "SlowRead" take 30 and
 * 150 ms a call. */
EXPORT void fakeuart_fail(const char *what, int on)
{
    pthread_mutex_lock(&lock);
    if (strcmp(what, "GetNumDevices") == 0)
        failGetNumDevices = on;
    else if (strcmp(what, "Open") == 0)
        failOpen = on;
    else if (strcmp(what, "NullHandle") == 0)
        nullHandle = on;
    else if (strcmp(what, "HugeCount") == 0)
        hugeCount = on;
    else if (strcmp(what, "SlowGetString") == 0)
        slowGetString = on;
    else if (strcmp(what, "SlowRead") == 0)
        slowRead = on;
    pthread_mutex_unlock(&lock);
}

/* Every HidUart_Read from now on returns status and claims count bytes
 * without writing to the buffer or taking from the receive queue. */
EXPORT void fakeuart_set_read_answer(int status, size_t count)
{
    pthread_mutex_lock(&lock);
    readAnswerSet = 1;
    readAnswerStatus = status;
    readAnswerCount = (DWORD)count;
    pthread_mutex_unlock(&lock);
}

/* HidUart_Read calls so far, and how many of them came back to back. */
EXPORT int fakeuart_read_calls(int *backToBack)
{
    pthread_mutex_lock(&lock);
    int n = readCalls;
    if (backToBack)
        *backToBack = backToBackReads;
    pthread_mutex_unlock(&lock);
    return n;
}

EXPORT void fakeuart_set_write_status(int status)
{
    pthread_mutex_lock(&lock);
    writeStatus = status;
    pthread_mutex_unlock(&lock);
}

/* Bytes the open bridge will deliver to HidUart_Read. */
EXPORT void fakeuart_receive(const void *data, size_t size)
{
    pthread_mutex_lock(&lock);
    if (size > QueueSize - rxLength)
        size = QueueSize - rxLength;
    memcpy(rxQueue + rxLength, data, size);
    rxLength += size;
    pthread_mutex_unlock(&lock);
}

EXPORT size_t fakeuart_pending(void)
{
    pthread_mutex_lock(&lock);
    size_t n = rxLength;
    pthread_mutex_unlock(&lock);
    return n;
}

/* Copies out up to capacity bytes of everything written; returns the total. */
EXPORT size_t fakeuart_written(void *out, size_t capacity)
{
    pthread_mutex_lock(&lock);
    size_t n = writtenLength < capacity ? writtenLength : capacity;
    memcpy(out, written, n);
    size_t total = writtenLength;
    pthread_mutex_unlock(&lock);
    return total;
}

/* The calls so far, one line each: the name without "HidUart_", then the arguments. */
EXPORT size_t fakeuart_log(char *out, size_t capacity)
{
    pthread_mutex_lock(&lock);
    size_t n = logLength < capacity ? logLength : capacity;
    memcpy(out, logText, n);
    size_t total = logLength;
    pthread_mutex_unlock(&lock);
    return total;
}

EXPORT void fakeuart_clear_log(void)
{
    pthread_mutex_lock(&lock);
    logLength = 0;
    logText[0] = '\0';
    pthread_mutex_unlock(&lock);
}

EXPORT int fakeuart_open_count(void)
{
    pthread_mutex_lock(&lock);
    int n = 0;
    for (int i = 0; i < deviceCount; ++i)
        n += devices[i].open;
    pthread_mutex_unlock(&lock);
    return n;
}

/* Calls made from a thread other than the one that last reset the library. */
EXPORT int fakeuart_foreign_calls(void)
{
    pthread_mutex_lock(&lock);
    int n = foreignCalls;
    pthread_mutex_unlock(&lock);
    return n;
}

/* --- the library's functions ------------------------------------------- */

EXPORT HID_UART_STATUS HidUart_GetNumDevices(DWORD *numDevices, WORD vid, WORD pid)
{
    pthread_mutex_lock(&lock);
    logCall("GetNumDevices 0x%04x 0x%04x", vid, pid);
    HID_UART_STATUS status = DeviceIoFailed;
    if (!failGetNumDevices) {
        *numDevices = hugeCount ? (DWORD)-1 : (DWORD)deviceCount;
        status = Success;
    }
    pthread_mutex_unlock(&lock);
    return status;
}

#ifndef FAKEUART_OMIT_GetString
/* options 3: path, 4: serial. Strings longer than the documented buffer
 * sizes fill the buffer without a terminating zero. */
EXPORT HID_UART_STATUS HidUart_GetString(DWORD deviceNum, WORD vid, WORD pid, char *deviceString, DWORD options)
{
    pthread_mutex_lock(&lock);
    int slow = slowGetString;
    pthread_mutex_unlock(&lock);
    if (slow)
        sleepMs(SlowStringMs);
    pthread_mutex_lock(&lock);
    logCall("GetString %llu 0x%04x 0x%04x %llu", (unsigned long long)deviceNum, vid, pid,
            (unsigned long long)options);
    HID_UART_STATUS status = DeviceNotFound;
    if (deviceNum < (DWORD)deviceCount && (options == 3 || options == 4)) {
        const char *text = options == 3 ? devices[deviceNum].path : devices[deviceNum].serial;
        size_t size = options == 3 ? PathSize : SerialSize;
        if (text) {
            size_t n = strlen(text);
            if (n < size)
                memcpy(deviceString, text, n + 1);
            else
                memcpy(deviceString, text, size);
            status = Success;
        } else {
            status = DeviceIoFailed;
        }
    } else if (options != 3 && options != 4) {
        status = InvalidParameter;
    } else if (hugeCount) {
        snprintf(deviceString, options == 3 ? PathSize : SerialSize, options == 3 ? "/dev/hidraw-n%llu" : "SN-%llu",
                 (unsigned long long)deviceNum);
        status = Success;
    }
    pthread_mutex_unlock(&lock);
    return status;
}
#endif

#ifndef FAKEUART_OMIT_Open
EXPORT HID_UART_STATUS HidUart_Open(HID_UART_DEVICE *device, DWORD deviceNum, WORD vid, WORD pid)
{
    pthread_mutex_lock(&lock);
    logCall("Open %llu 0x%04x 0x%04x", (unsigned long long)deviceNum, vid, pid);
    HID_UART_STATUS status = DeviceNotFound;
    if (failOpen) {
        status = DeviceIoFailed;
    } else if (deviceNum < (DWORD)deviceCount) {
        if (nullHandle) {
            *device = NULL;
        } else {
            devices[deviceNum].open = 1;
            *device = &devices[deviceNum];
        }
        status = Success;
    }
    pthread_mutex_unlock(&lock);
    return status;
}
#endif

#ifndef FAKEUART_OMIT_Close
EXPORT HID_UART_STATUS HidUart_Close(HID_UART_DEVICE device)
{
    pthread_mutex_lock(&lock);
    int index = deviceIndex(device);
    logCall("Close %d", index);
    if (index >= 0)
        devices[index].open = 0;
    pthread_mutex_unlock(&lock);
    return index >= 0 ? Success : InvalidDeviceObject;
}
#endif

EXPORT HID_UART_STATUS HidUart_SetUartConfig(HID_UART_DEVICE device, DWORD baudRate, BYTE dataBits, BYTE parity,
                                             BYTE stopBits, BYTE flowControl)
{
    pthread_mutex_lock(&lock);
    int index = deviceIndex(device);
    logCall("SetUartConfig %d %llu %u %u %u %u", index, (unsigned long long)baudRate, dataBits, parity, stopBits,
            flowControl);
    pthread_mutex_unlock(&lock);
    return index >= 0 ? Success : InvalidDeviceObject;
}

#ifndef FAKEUART_OMIT_SetTimeouts
EXPORT HID_UART_STATUS HidUart_SetTimeouts(HID_UART_DEVICE device, DWORD readTimeout, DWORD writeTimeout)
{
    pthread_mutex_lock(&lock);
    int index = deviceIndex(device);
    logCall("SetTimeouts %d %llu %llu", index, (unsigned long long)readTimeout, (unsigned long long)writeTimeout);
    pthread_mutex_unlock(&lock);
    return index >= 0 ? Success : InvalidDeviceObject;
}
#endif

EXPORT HID_UART_STATUS HidUart_FlushBuffers(HID_UART_DEVICE device, BOOL flushTransmit, BOOL flushReceive)
{
    pthread_mutex_lock(&lock);
    int index = deviceIndex(device);
    logCall("FlushBuffers %d %d %d", index, flushTransmit, flushReceive);
    pthread_mutex_unlock(&lock);
    return index >= 0 ? Success : InvalidDeviceObject;
}

#ifndef FAKEUART_OMIT_Write
EXPORT HID_UART_STATUS HidUart_Write(HID_UART_DEVICE device, BYTE *buffer, DWORD numBytesToWrite,
                                     DWORD *numBytesWritten)
{
    pthread_mutex_lock(&lock);
    int index = deviceIndex(device);
    logCall("Write %d %llu", index, (unsigned long long)numBytesToWrite);
    HID_UART_STATUS status = InvalidDeviceObject;
    if (index >= 0) {
        size_t n = numBytesToWrite;
        if (n > QueueSize - writtenLength)
            n = QueueSize - writtenLength;
        if (n)
            memcpy(written + writtenLength, buffer, n);
        writtenLength += n;
        *numBytesWritten = (DWORD)n;
        status = writeStatus;
    }
    pthread_mutex_unlock(&lock);
    return status;
}
#endif

#ifndef FAKEUART_OMIT_Read
/* Like the vendor's: fewer bytes than asked for come with "read timed out". */
EXPORT HID_UART_STATUS HidUart_Read(HID_UART_DEVICE device, BYTE *buffer, DWORD numBytesToRead, DWORD *numBytesRead)
{
    pthread_mutex_lock(&lock);
    int index = deviceIndex(device);
    logCall("Read %d %llu", index, (unsigned long long)numBytesToRead);
    ++readCalls;
    if (readCalls > 1 && nowMs() - lastReadEnd < BackToBackMs)
        ++backToBackReads;
    int slow = slowRead;
    pthread_mutex_unlock(&lock);
    if (slow)
        sleepMs(SlowReadMs);
    pthread_mutex_lock(&lock);
    HID_UART_STATUS status = InvalidDeviceObject;
    if (index >= 0 && readAnswerSet) {
        *numBytesRead = readAnswerCount;
        status = readAnswerStatus;
    } else if (index >= 0) {
        size_t n = rxLength < numBytesToRead ? rxLength : numBytesToRead;
        memcpy(buffer, rxQueue, n);
        memmove(rxQueue, rxQueue + n, rxLength - n);
        rxLength -= n;
        *numBytesRead = (DWORD)n;
        status = n < numBytesToRead ? ReadTimedOut : Success;
    }
    lastReadEnd = nowMs();
    pthread_mutex_unlock(&lock);
    return status;
}
#endif

/* Present but never called by the plug-in: each only records that it was. */
#define UNUSED_CALL(name)                          \
    EXPORT HID_UART_STATUS HidUart_##name(void)    \
    {                                              \
        pthread_mutex_lock(&lock);                 \
        logCall(#name);                            \
        pthread_mutex_unlock(&lock);               \
        return DeviceIoFailed;                     \
    }

UNUSED_CALL(GetOpenedString)
UNUSED_CALL(GetIndexedString)
UNUSED_CALL(GetAttributes)
UNUSED_CALL(GetOpenedAttributes)
UNUSED_CALL(IsOpened)
UNUSED_CALL(SetUartEnable)
UNUSED_CALL(GetUartEnable)
UNUSED_CALL(GetTimeouts)
UNUSED_CALL(GetUartStatus)
UNUSED_CALL(GetUartConfig)
UNUSED_CALL(StartBreak)
UNUSED_CALL(StopBreak)
UNUSED_CALL(Reset)
UNUSED_CALL(ReadLatch)
UNUSED_CALL(WriteLatch)
UNUSED_CALL(GetPartNumber_T)
UNUSED_CALL(GetLibraryVersion)
UNUSED_CALL(GetHidLibraryVersion)
UNUSED_CALL(GetHidGuid)
