#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Enumerations shared by the worker, the store, the viewer and the window.
// Their ordinals travel in queue messages and are compared across threads, so
// the order of every list below is fixed: append nothing in the middle.

namespace vizmo {

// Which loop the worker's thread body runs.
enum class LoopType : uint8_t {
    ltNonex,
    ltLoop,
    ltHumLoop,
    ltProduction,
    ltBurnLoop,
    ltOption,
    ltFin,
    ltAdaMan,
};

// Outcome of an adapter or logger firmware check.
enum class FirmwareState : uint8_t {
    fwNone,
    fwFileNotExists,
    fwActual,
    fwFlashedOK,
    fwFlashError,
    fwJrnBug,
    fw9Type,
};

enum class LoggerKind : uint8_t {
    dUnknown,
    dVizmo3,    // third-generation soil logger
    dVizmo4,    // fourth-generation soil logger
    dVadlec,    // customer variant
    dTempOnly,  // thermometers only, no moisture
    dAD,        // dendrometer, raw ADC count
    dAdMicro,   // dendrometer, shown in micrometres
    d97,        // NB-IoT logger
};

enum class LoggerError : uint8_t {
    dOK,
    dError,
    dAdError,
    dTermoError,
    dHumError,
};

enum class NbStatus : uint8_t {
    pError,
    p00,
    p01,
    p02,
};

// Kind of a bar-queue message.
enum class WorkerReportKind : uint8_t {
    tProBar,   // progress position
    tStatBar,  // status-bar text
    tBeat,     // heartbeat
    tLog,      // state report carrying a DeviceState
};

// State of the worker's loops and, at the same time, the code of every state
// report sent to the window. Some names carry odd capitals; they are kept as
// they are because logs and reports quote them.
enum class DeviceState : uint8_t {
    tHeartBeat,  // 0
    tSSTError,
    tSStFastError,
    tWrongDate,
    tDeviceTimeOut,
    tInit,
    tProductionButton,
    tWaitForChangeSerial,
    tStart,
    tAdapterOK,
    tAdapterError,  // 10
    tWaitforAdapter,
    tCheckJrnFirmware,
    tFirmwareJrnOK,
    tFirmwareJrnError,
    tFirmwareJRNDoesntExists,
    tHead,
    tHead3x,
    tCopS,
    tCopsAgain,
    tCopsError,  // 20
    tCopsOK,
    t97Status,
    t97StatusERROR,
    t97StatusOK,
    tSerial,
    tSetSerial,
    tSetSerialOk,
    tSetSerialError,
    tSetTime,
    tSetTimeOK,  // 30
    tSetTimeError,
    tGetTime,
    tGetTimeOK,
    tGetTimeError,
    tTestTime,
    tTestTimeOK,
    tTestTimeError,
    tJrn24Error,
    tQLT96Error,
    tBigMessage,  // 40
    tFlashJRNOK,
    tJrnNoHwFwError,
    tQLT9Type,
    tCheckSensors,
    tUnused45,  // not used
    tAdapterHwFw,
    tCheckQLTWeb,
    tCheckQLTWebNF,
    CheckLoggerWebReplaced,
    tCheckQLTWebInterval,  // 50
    tCheckQLTFirmware,
    tActualQLTExists,
    tTupoFirmware,
    tSkipQLTFirmware,
    tFlashQltOK,
    tQLTTooYoung,
    tReadSIM,
    tReadEEP1,
    tTestNetwork,
    tReadEepromFull,  // 60
    tMeteo,
    tSetMeteo,
    tSetMeteoOK,
    tSetMeteoError,
    tSetMeteoAlreadySet,
    tLedOn,
    tLedOff,
    tSetLed,
    tSetLedOK,
    tSetLedError,  // 70
    tSetWorkingZero,
    tSet97StartStop,
    tSet97StartStopOK,
    tSet97StartStopError,
    tIntroToLO,
    tIntroToLoOK,
    tIntroToLoErr,
    tAllSet,
    tCycle,
    tNBCommand,  // 80
    tDiagnosticLO,
    tConnectLO,
    tOverFlow,
    tOverFlowError,
    tFlashZeroError,
    tSuperBlockError,
    tVadlecError,
    t1Err,
    t2Err,
    t3Err,  // 90
    tInfo,
    tKulisStart,
    tKulis,
    tInfoAD,
    tAdPrejezd,
    tADLow,
    tADHigh,
    tAD255,
    tADOK,
    tSuspectHum,  // 100
    TCompareTime,
    tStartReadData,
    tEndReadData,
    tDeleteData,
    tDeleteOk,
    tDeleteError,
    tReadSameDevice,
    tReadData,
    tSeekToDate,
    tTestAfterDelete,  // 110
    tTestAfterDeleteError,
    tTestAfterDeleteOk,
    tReflash,
    tReadOK,
    tFinal,
    tQLT3Firmware,
    tEndThread,
    tTerminated,
    tError,
    tNoBelgium,  // 120
    tTimeError,
    // A read that tStartReadData announced ended without a data file (the
    // adapter refused it, was unplugged, the logger stopped answering, an
    // error). Every tStartReadData is followed by tReadOK or by this, so a
    // window that holds its table back during a read always gets it back.
    tReadFailed,
};

inline constexpr int kDevStateCount = 123;
static_assert(static_cast<int>(DeviceState::tReadFailed) + 1 == kDevStateCount);

// The enumerator's identifier, for logs and diagnostics; empty for a value
// outside the enumeration (only reachable through a cast).
std::string_view ToString(DeviceState state);

// Inverse of ToString: the state whose identifier is exactly `name`.
std::optional<DeviceState> DevStateFromString(std::string_view name);

}  // namespace vizmo
