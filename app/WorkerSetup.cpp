#include "app/WorkerSetup.h"

#include <cmath>
#include <system_error>

#include "app/Configuration.h"
#include "app/ConfigurationKeys.h"
#include "protocol/MeasuringMode.h"
#include "store/DataStore.h"

namespace vizmo {

namespace fs = std::filesystem;

namespace {

bool MakeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

}  // namespace

fs::path DataFolder(const Configuration& ini, std::string& note) {
    note.clear();
    const fs::path program = ini.ProgramFolder();
    const fs::path fallback = program / "DATA";
    if (ini.SaveFolder.empty()) {
        if (!MakeFolder(fallback)) note = "Cannot create directory: " + fallback.string();
        return fallback;
    }
    fs::path folder = ini.SaveFolder;
    if (folder.is_relative()) folder = program / folder;
    folder = folder.lexically_normal();
    if (MakeFolder(folder)) return folder;
    note = "Cannot create directory: " + folder.string() + "; using " + fallback.string();
    MakeFolder(fallback);
    return fallback;
}

WorkerSettings MakeWorkerSettings(const Configuration& ini, const fs::path& dataFolder) {
    WorkerSettings s;
    // The settings that take a key's value as it is; the rest are derived
    // from several keys below, the way the window's controls combine them.
    CopyToWorkerSettings(ini, s);

    // The mode list shows MODE only while "change mode" is ticked; with
    // nothing selected the list gives the hourly code.
    s.ChangeMode = ini.ChangeMode;
    try {
        s.MeteoIndex = ModeIndexToCode(ini.ChangeMode ? ini.Mode - 1 : -1);
    } catch (const WrongModeError&) {
        s.ChangeMode = false;
        s.MeteoIndex = kModeHourly;
    }

    s.SaveFolder = dataFolder.string();
    s.TimeZoneFromIni = ini.TimeZoneInForce().has_value();
    // One of three choices, the first set one winning, as the option group
    // of the window shows them.
    s.ReadFromBookMark = !ini.ReadAll && ini.ReadFromBookMark;
    s.ReadFromDate = !ini.ReadAll && !ini.ReadFromBookMark && ini.ReadFromDate;
    s.ReadDate = std::floor(ini.ReadDate + 1.0 / 86400);
    s.CmdRead = ini.SafeMode ? "E" : "D";
    s.RepairMode = false;
    s.HumidityTestTemperature = ini.HumidityTestTemp > 0;
    s.WorkingZero = false;
    return s;
}

void ConfigureDataStore(DataStore& data, const Configuration& ini, const fs::path& dataFolder) {
    CopyToDataStore(ini, data);
    data.SetSaveFolder(dataFolder.string());
}

void LookOnly(WorkerSettings& settings) {
    settings.ReadData = false;
    settings.SetupTime = false;
    settings.ChangeMode = false;
    settings.SetVadlecMode = false;
    settings.WorkingZero = false;
    settings.FlashAdapter = false;
    settings.ForceLoggerFw = false;
    settings.ForceAdapterFw = false;
    settings.FirmwarePassPhrase.clear();
}

void KeepLedAsItIs(Worker& thr) {
    // The LED step makes the LED what the settings want; wanting what the
    // logger has keeps it as it is.
    thr.SetStepObserver([&thr](DeviceState step) {
        if (step != DeviceState::tSetLed) return;
        // The info record is published with the report of the step before.
        const bool lit = thr.Info().DiodeSet != 0;
        thr.ModifySettings([lit](WorkerSettings& s) { s.LedDiodeOff = !lit; });
    });
}

}  // namespace vizmo
