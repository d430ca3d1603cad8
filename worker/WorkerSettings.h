#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"

namespace vizmo {

// The worker's settings as the window writes them. The loops take a copy at
// the step that uses a setting; the few the worker changes itself
// (SafeMode, SetVadlecMode, MeteoIndex, ForceAdapterFw, ForceLoggerFw,
// ReadFromBookMark) it changes through WorkerContext::ModifySettings, the
// window through Worker::ModifySettings.
// A dendrometer's count in micrometres is (count - intercept) * slope. The
// configuration and a worker that was never configured share these, so a
// reading does not depend on which of them set the worker up.
inline constexpr double kDefaultMicroSlope = 0.2716909629901287;
inline constexpr int kDefaultMicroIntercept = 1279;

struct WorkerSettings {
    // Clock setting.
    std::string TimeFormat = "20yy'/'mm'/'dd,HH:MM:SS";
    bool TimeZoneFromIni = false;
    int32_t ExplicitTimeZone = 0;  // hours
    bool SetupTime = true;         // property proSetTime

    // Measuring mode and LED.
    int32_t MeteoIndex = 0;
    bool ChangeMode = false;
    bool SetVadlecMode = false;
    bool LedDiodeOff = false;

    // Reading.
    bool ReadData = true;  // property ReadDevice
    bool WorkingZero = false;
    bool CreateBookMark = true;
    bool ReadFromBookMark = false;
    bool ReadFromDate = false;
    DateTime ReadDate = 0;
    bool SafeMode = false;
    std::string CmdRead = "D";  // read command of the NB-IoT download, follows SafeMode
    bool EMode = false;
    bool RepairMode = false;
    bool DeadDevMode = false;
    bool JumpOverFFFF = false;
    bool CheckOverFlow = false;

    // Dendrometers and missing values.
    bool SetupAD = false;
    bool ShowMicro = false;
    double MicroSlope = kDefaultMicroSlope;
    double MicroInter = kDefaultMicroIntercept;
    int32_t TmpNan = 0;
    int32_t HumNan = 0;
    int32_t MvcNan = 0;

    // Data files.
    std::string FileMask;
    std::string SaveFolder;

    // Firmware.
    bool FlashAdapter = false;
    bool CanUpdateFirmware = true;
    bool ReflashFirmware = false;
    bool ForceAdapterFw = false;
    bool ForceLoggerFw = false;
    std::string LoggerFirmware;
    std::string ThirdGenerationFirmware;
    std::string T97Firmware;
    bool F97 = false;
    // Key of the adapter firmware containers; empty: none set, and no
    // adapter is flashed. Never logged or reported.
    std::string FirmwarePassPhrase;

    // NB-IoT loggers.
    int32_t DateFrom = 0;  // day numbers
    int32_t DateInto = 0;
    bool BeatIntoLO = false;
    bool EnableNbIot = false;
    int32_t DownloadInterval = 0;

    // Humidity test and window-only values the worker keeps.
    int32_t HumidityTestCount = 20;
    bool HumidityTestTemperature = false;
    bool HumTest = false;
    int32_t HumidityTestSleep = 0;
    double ArtTime = 0;
    bool EnableProduction = false;
    bool AvgGraph = false;
};

}  // namespace vizmo
