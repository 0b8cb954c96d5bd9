#ifndef HIDUARTFUNCTIONS_H
#define HIDUARTFUNCTIONS_H

#include <QtGlobal>

class QLibrary;

/*
 * The vendor HID-to-UART library's functions, resolved by name. An entry
 * the library lacks stays null and must not be called.
 *
 * The library's integer type (DWORD) is 32 or 64 bits wide depending on its
 * build. The call types below pass every such count or number as a 64-bit
 * value, which a callee reading 32 bits of the register sees unchanged on
 * x86-64, and callers give every DWORD out-parameter a zeroed 64-bit slot,
 * which reads back the same whether the callee writes 32 or 64 bits.
 */
class HidUartFunctions
{
public:
    using Status = int;     // 0 for success
    using Device = void *;  // the library's opaque device handle
    using Dword = quint64;  // wide enough for either build; see above
    using Word = quint16;
    using Byte = quint8;
    using Bool = int;

    // In the order the names are resolved.
    enum Index {
        GetNumDevices, GetString, GetOpenedString, GetIndexedString, GetAttributes,
        GetOpenedAttributes, Open, Close, IsOpened, SetUartEnable, GetUartEnable, Read, Write,
        FlushBuffers, SetTimeouts, GetTimeouts, GetUartStatus, SetUartConfig, GetUartConfig,
        StartBreak, StopBreak, Reset, ReadLatch, WriteLatch, GetPartNumber, GetLibraryVersion,
        GetHidLibraryVersion, GetHidGuid,
        Count
    };

    // The calls the plug-in makes.
    using GetNumDevicesFn = Status (*)(Dword *numDevices, Word vid, Word pid);
    using GetStringFn = Status (*)(Dword deviceNum, Word vid, Word pid, char *deviceString, Dword options);
    using OpenFn = Status (*)(Device *device, Dword deviceNum, Word vid, Word pid);
    using CloseFn = Status (*)(Device device);
    using ReadFn = Status (*)(Device device, Byte *buffer, Dword numBytesToRead, Dword *numBytesRead);
    using WriteFn = Status (*)(Device device, Byte *buffer, Dword numBytesToWrite, Dword *numBytesWritten);
    using FlushBuffersFn = Status (*)(Device device, Bool flushTransmit, Bool flushReceive);
    using SetTimeoutsFn = Status (*)(Device device, Dword readTimeout, Dword writeTimeout);
    using SetUartConfigFn = Status (*)(Device device, Dword baudRate, Byte dataBits, Byte parity, Byte stopBits,
                                       Byte flowControl);

    static const char *name(Index index);

    // Fills every entry from the library, null where it lacks the name.
    void resolve(QLibrary &library);
    bool has(Index index) const { return entries[index] != nullptr; }
    template<typename Fn>
    Fn get(Index index) const
    {
        return reinterpret_cast<Fn>(entries[index]);
    }

private:
    QFunctionPointer entries[Count] = {};
};

#endif // HIDUARTFUNCTIONS_H
