/*
 * Lists the vendor names in the same order as Index and looks each one up in a loaded library. A
 * name's position must match its enumerator, or get() hands back a different function under that
 * index.
 */
#include "hiduartfunctions.h"

#include <QLibrary>

namespace {

const char *const functionNames[HidUartFunctions::Count] = {
    "HidUart_GetNumDevices", "HidUart_GetString", "HidUart_GetOpenedString", "HidUart_GetIndexedString",
    "HidUart_GetAttributes", "HidUart_GetOpenedAttributes", "HidUart_Open", "HidUart_Close",
    "HidUart_IsOpened", "HidUart_SetUartEnable", "HidUart_GetUartEnable", "HidUart_Read", "HidUart_Write",
    "HidUart_FlushBuffers", "HidUart_SetTimeouts", "HidUart_GetTimeouts", "HidUart_GetUartStatus",
    "HidUart_SetUartConfig", "HidUart_GetUartConfig", "HidUart_StartBreak", "HidUart_StopBreak",
    "HidUart_Reset", "HidUart_ReadLatch", "HidUart_WriteLatch", "HidUart_GetPartNumber_T",
    "HidUart_GetLibraryVersion", "HidUart_GetHidLibraryVersion", "HidUart_GetHidGuid",
};

} // namespace

const char *HidUartFunctions::name(Index index)
{
    return functionNames[index];
}

void HidUartFunctions::resolve(QLibrary &library)
{
    // Every entry is overwritten, so resolving against another library also clears any name this
    // one lacks.
    for (int i = 0; i < Count; ++i)
        entries[i] = library.resolve(functionNames[i]);
}
