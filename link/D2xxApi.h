#pragma once

// The subset of the USB adapter driver's C interface that the link calls, as a
// table of function pointers. The real driver library is bound into such a
// table at run time by name; the simulator fills one directly for in-process
// tests, and its fake driver library exports the same names so the run-time
// binding itself is tested too. A null entry means "function not available"
// and makes the link fall back to a failure status instead of crashing.

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VIZMO_D2XX_CALL __stdcall
#else
#define VIZMO_D2XX_CALL
#endif

namespace vizmo::d2xx {

using Status = uint32_t;  // 0 = OK
using Handle = void*;
using Dword = uint32_t;

// Driver status codes the link and the simulator use.
inline constexpr Status kOk = 0;
inline constexpr Status kInvalidHandle = 1;
inline constexpr Status kDeviceNotFound = 2;
inline constexpr Status kDeviceNotOpened = 3;
inline constexpr Status kIoError = 4;
inline constexpr Status kInvalidParameter = 6;
inline constexpr Status kOtherError = 18;

// Flags of ListDevices / OpenEx.
inline constexpr Dword kListNumberOnly = 0x80000000u;
inline constexpr Dword kListByIndex = 0x40000000u;
inline constexpr Dword kListAll = 0x20000000u;
inline constexpr Dword kOpenBySerialNumber = 1;
inline constexpr Dword kOpenByDescription = 2;

// Purge mask bits.
inline constexpr Dword kPurgeRx = 1;
inline constexpr Dword kPurgeTx = 2;

// Data characteristics.
inline constexpr uint8_t kBits8 = 8;
inline constexpr uint8_t kStopBits1 = 0;
inline constexpr uint8_t kParityNone = 0;

// Opaque device-control-block used by the comm-state calls; the link only
// passes it through, so its layout does not matter here.
struct CommState {
    uint8_t bytes[80];
};

using ListDevicesFn = Status(VIZMO_D2XX_CALL*)(void* arg1, void* arg2, Dword flags);
using OpenFn = Status(VIZMO_D2XX_CALL*)(int index, Handle* handle);
using OpenExFn = Status(VIZMO_D2XX_CALL*)(void* arg, Dword flags, Handle* handle);
using CloseFn = Status(VIZMO_D2XX_CALL*)(Handle h);
using SetBaudRateFn = Status(VIZMO_D2XX_CALL*)(Handle h, Dword baud);
using SetDataCharacteristicsFn = Status(VIZMO_D2XX_CALL*)(Handle h, uint8_t wordLength,
                                                          uint8_t stopBits, uint8_t parity);
using LineFn = Status(VIZMO_D2XX_CALL*)(Handle h);
using PurgeFn = Status(VIZMO_D2XX_CALL*)(Handle h, Dword mask);
using WriteFn = Status(VIZMO_D2XX_CALL*)(Handle h, void* buffer, Dword count, Dword* written);
using ReadFn = Status(VIZMO_D2XX_CALL*)(Handle h, void* buffer, Dword count, Dword* read);
using GetQueueStatusFn = Status(VIZMO_D2XX_CALL*)(Handle h, Dword* count);
using SetDivisorFn = Status(VIZMO_D2XX_CALL*)(Handle h, uint16_t divisor);
using GetModemStatusFn = Status(VIZMO_D2XX_CALL*)(Handle h, Dword* status);
using SetTimeoutsFn = Status(VIZMO_D2XX_CALL*)(Handle h, Dword readMs, Dword writeMs);
using SetFlowControlFn = Status(VIZMO_D2XX_CALL*)(Handle h, uint16_t mode, uint8_t xon,
                                                  uint8_t xoff);
using CommStateFn = int(VIZMO_D2XX_CALL*)(Handle h, CommState* state);  // returns a BOOL

// One entry per driver function, with the driver's exported name beside it in
// the binding code.
struct Api {
    ListDevicesFn ListDevices = nullptr;                        // "FT_ListDevices"
    OpenFn Open = nullptr;                                      // "FT_Open"
    OpenExFn OpenEx = nullptr;                                  // "FT_OpenEx"
    CloseFn Close = nullptr;                                    // "FT_Close"
    SetBaudRateFn SetBaudRate = nullptr;                        // "FT_SetBaudRate"
    SetDataCharacteristicsFn SetDataCharacteristics = nullptr;  // "FT_SetDataCharacteristics"
    LineFn SetDtr = nullptr;                                    // "FT_SetDtr"
    LineFn ClrDtr = nullptr;                                    // "FT_ClrDtr"
    LineFn SetRts = nullptr;                                    // "FT_SetRts"
    LineFn ClrRts = nullptr;                                    // "FT_ClrRts"
    PurgeFn Purge = nullptr;                                    // "FT_Purge"
    WriteFn Write = nullptr;                                    // "FT_Write"
    ReadFn Read = nullptr;                                      // "FT_Read"
    GetQueueStatusFn GetQueueStatus = nullptr;                  // "FT_GetQueueStatus"
    SetDivisorFn SetDivisor = nullptr;                          // "FT_SetDivisor"
    GetModemStatusFn GetModemStatus = nullptr;                  // "FT_GetModemStatus"
    SetTimeoutsFn SetTimeouts = nullptr;                        // "FT_SetTimeouts"
    SetFlowControlFn SetFlowControl = nullptr;                  // "FT_SetFlowControl"
    CommStateFn GetCommState = nullptr;                         // "FT_W32_GetCommState"
    CommStateFn SetCommState = nullptr;                         // "FT_W32_SetCommState"
};

}  // namespace vizmo::d2xx
