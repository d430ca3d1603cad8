/*
 * Holds the table of plain configuration keys: for each key, its section, name, how its text is
 * read, its default, the Configuration field it fills, whether it is saved, its command-line
 * option, and what else it feeds. Each entry is built by a chain of calls on a typed Row and then
 * converted to a ConfigKey, so a feed to a worker setting or a data store setter is checked
 * against the field's type at compile time. ConfigKeys builds the table once, on its first call.
 * KeysOfOption, CopyToWorkerSettings and CopyToDataStore each walk it in table order. The feed
 * closures capture only member pointers, so one table serves every Configuration instance.
 */
#include "app/ConfigurationKeys.h"

#include <type_traits>

#include "store/DataStore.h"

namespace vizmo {

namespace {

using C = Configuration;
using W = WorkerSettings;

// Section names are views of string literals, which have static storage; ConfigKey keeps only
// string_views, so every name in the table must outlive the table.
constexpr std::string_view kOptions = "OPTIONS";
constexpr std::string_view kProduction = "PRODUCTION";
constexpr std::string_view kCalibration = "CALIBRATION";
constexpr std::string_view kAdapter = "ADAPTER";
constexpr std::string_view kFiles = "FILES";
constexpr std::string_view kButtons = "BUTTONS";

// Builds one row. The field's type is known here, so a key can only feed a
// worker or data store setting that takes that type.
template <typename T>
class Row {
  public:
    // Stores the member pointer twice. row_.field takes it as the KeyField variant alternative
    // that matches T, and field_ keeps it typed for the feed closures built later.
    Row(std::string_view section, std::string_view key, KeyKind kind, KeyDefault defaultValue,
        T C::*field)
        : field_(field) {
        row_.section = section;
        row_.key = key;
        row_.kind = kind;
        row_.defaultValue = defaultValue;
        row_.field = field;
    }

    // An empty writtenAs makes WrittenName fall back to the read name. For example, BeatToLO is
    // read as "BeatToLO" but a file lacking it gets "BEATTOLO".
    Row& Saved(std::string_view writtenAs = {}) {
        row_.saved = true;
        row_.writtenAs = writtenAs;
        return *this;
    }
    // Used on the second SAFEMODE row, which fills the same field as the PRODUCTION row read
    // before it.
    Row& OrWithEarlierKey() {
        row_.orWithEarlierKey = true;
        return *this;
    }
    // Replaces any option set earlier on this row. A row whose help stays empty is a secondary key
    // of a composite option, and KeysOfOption puts it after the main key.
    Row& Option(std::string_view name, std::string_view hint = {}, std::string_view help = {}) {
        row_.option = {name, hint, help};
        return *this;
    }
    // Gives the option a name but no hint or help, so a secret never shows up as the main key of
    // an option shared with a helped key.
    Row& Secret(std::string_view name) {
        row_.secret = true;
        row_.option = {name, {}, {}};
        return *this;
    }
    // Only one worker target per row: a second Feeds call replaces the first closure. Feeds and
    // FeedsDataStore fill separate slots, so a row can have both, as FileMask does.
    template <typename Target>
    Row& Feeds(Target W::*target) {
        // Besides an exact type match, this allows an integral field to feed a floating-point
        // setting (an int into a double, for instance). The static_cast below then widens it.
        // Since bool is integral, it passes this check too.
        static_assert(std::is_same_v<T, Target> ||
                          (std::is_integral_v<T> && std::is_floating_point_v<Target>),
                      "the worker setting does not take this key's value as it is");
        // Captures the two member pointers by value, so the closure stays valid after the
        // temporary Row is gone and can be applied to any Configuration and WorkerSettings pair.
        row_.toWorker = [field = field_, target](const C& ini, W& settings) {
            settings.*target = static_cast<Target>(ini.*field);
        };
        return *this;
    }
    // The setter takes a const std::string&, so only string fields (Text, Path, ProgramFile) can
    // feed it. The static_assert rejects any other T with a readable message.
    Row& FeedsDataStore(void (DataStore::*setter)(const std::string&)) {
        static_assert(std::is_same_v<T, std::string>, "the data store takes texts");
        row_.toDataStore = [field = field_, setter](const C& ini, DataStore& data) {
            (data.*setter)(ini.*field);
        };
        return *this;
    }

    // Returns a copy of the finished row, including its std::function closures. This is what lets
    // the braced list in BuildConfigKeys turn each temporary Row into a ConfigKey.
    operator ConfigKey() const { return row_; }

  private:
    // The typed pointer the closures need. row_.field holds the same pointer, but type-erased
    // inside a variant.
    T C::*field_;
    ConfigKey row_;
};

// Each helper ties one KeyKind to the field type it reads into, so a kind cannot be paired with a
// field of another type.
Row<bool> Bool(std::string_view section, std::string_view key, bool def, bool C::*field) {
    return {section, key, KeyKind::Bool, def, field};
}
Row<int> Int(std::string_view section, std::string_view key, int def, int C::*field) {
    return {section, key, KeyKind::Int, def, field};
}
// The default stays an int in KeyDefault (for example, 65535 for FEAD), while the field is 16 bits
// wide.
Row<std::uint16_t> Word(std::string_view section, std::string_view key, int def,
                        std::uint16_t C::*field) {
    return {section, key, KeyKind::Word, def, field};
}
Row<double> Float(std::string_view section, std::string_view key, double def, double C::*field) {
    return {section, key, KeyKind::Float, def, field};
}
Row<std::string> Text(std::string_view section, std::string_view key, std::string_view def,
                      std::string C::*field) {
    return {section, key, KeyKind::Text, def, field};
}
Row<std::vector<std::string>> List(std::string_view section, std::string_view key,
                                   std::string_view def, std::vector<std::string> C::*field) {
    return {section, key, KeyKind::List, def, field};
}
// Path, ProgramFile and Text all fill std::string fields and differ only in the KeyKind that
// governs reading and writing.
Row<std::string> Path(std::string_view section, std::string_view key, std::string_view def,
                      std::string C::*field) {
    return {section, key, KeyKind::Path, def, field};
}
Row<std::string> ProgramFile(std::string_view section, std::string_view key, std::string_view def,
                             std::string C::*field) {
    return {section, key, KeyKind::ProgramFile, def, field};
}
// Takes no default argument: the tag tells the reader to compute the first day of the previous
// month on the day the file is read.
Row<DateTime> Day(std::string_view section, std::string_view key, DateTime C::*field) {
    return {section, key, KeyKind::Day, FirstDayOfPreviousMonthDefault{}, field};
}

// Entry order is the order of saving, loading and warnings. SAFEMODE appears twice: the PRODUCTION
// row carries only the option name, while the OPTIONS row carries the help, the save,
// OrWithEarlierKey and the worker feed. So KeysOfOption("safe-mode") returns the OPTIONS row
// first, then the PRODUCTION row.
std::vector<ConfigKey> BuildConfigKeys() {
    return {
        // CALIBRATION
        Bool(kCalibration, "SHOWCALIB", false, &C::ShowCalib).Saved(),
        Bool(kCalibration, "CALIBPLUS", false, &C::CalibPlus).Saved(),
        Text(kCalibration, "DATABASE", "calib.db", &C::CalibDb)
            .FeedsDataStore(&DataStore::SetCalibDB),

        // PRODUCTION: nothing is saved. Read before OPTIONS, as it always
        // was, so its warnings come first.
        Bool(kProduction, "EnableProduction", false, &C::EnableProduction),
        Text(kProduction, "TIMEFORMAT", "20yy'/'mm'/'dd,HH:MM:SS", &C::TimeFormat)
            .Option("clock-format", "PATTERN", "format of the clock-setting command")
            .Feeds(&W::TimeFormat),
        Bool(kProduction, "SetupAD", false, &C::SetupAD).Feeds(&W::SetupAD),
        Int(kProduction, "TMPNan", -200, &C::TmpNan)
            .Option("tmp-nan", {}, "marker for a missing temperature")
            .Feeds(&W::TmpNan),
        Int(kProduction, "HumNan", -200, &C::HumNan)
            .Option("hum-nan", {}, "marker for a missing moisture value")
            .Feeds(&W::HumNan),
        Int(kProduction, "MvcNan", -200, &C::MvcNan)
            .Option("mvc-nan", {}, "marker for a missing volumetric moisture")
            .Feeds(&W::MvcNan),
        Word(kProduction, "FEAD", 65535, &C::FEAD)
            .Option("fead", {}, "number shown instead of a dendrometer reading of 4095"),
        Bool(kProduction, "JumpOverFFFF", false, &C::JumpOverFFFF)
            .Option("jump-over-ffff", {}, "jump over FFFF")
            .Feeds(&W::JumpOverFFFF),
        Bool(kProduction, "CheckOverFlow", false, &C::CheckOverFlow)
            .Option("check-overflow", {}, "check the memory for an overflow")
            .Feeds(&W::CheckOverFlow),
        Int(kProduction, "SerialNumber", 92170001, &C::SerialNumber),
        Bool(kProduction, "DeleteDevice", false, &C::DeleteDevice),
        Bool(kProduction, "AutoIncrement", false, &C::AutoIncrement),
        Bool(kProduction, "SetSerial", false, &C::SetSerial),
        Bool(kProduction, "BelgiumSerial", false, &C::BelgiumSerial),
        Int(kProduction, "ADLOW", 11500, &C::AdLow),
        Int(kProduction, "ADHIGH", 30000, &C::AdHigh),
        Int(kProduction, "AD255", 255, &C::Ad255),
        Int(kProduction, "HMIN", 100, &C::HMin),
        Int(kProduction, "HMAX", 4096, &C::HMax),
        Float(kProduction, "TMIN", 5.2, &C::TMin),
        Float(kProduction, "TMAX", 50.4, &C::TMax),
        Float(kProduction, "AVGTDEV", 1.5, &C::AvgTDev),
        Text(kProduction, "DeleteCommand", "@", &C::DeleteCommand),
        // The production switch cannot be overruled by the options section.
        Bool(kProduction, "SAFEMODE", false, &C::SafeMode).Option("safe-mode"),

        // OPTIONS, saved
        Bool(kOptions, "SETTIME", true, &C::SetTime).Saved(),
        Bool(kOptions, "SetTimeSetup", true, &C::SetTimeSetup)
            .Saved()
            .Option("set-time", {}, "set the logger's clock")
            .Feeds(&W::SetupTime),
        Bool(kOptions, "SETMETEO", true, &C::ChangeMode)
            .Saved()
            .Option("change-mode", {}, "change the logger's measuring mode"),
        Bool(kOptions, "READDATA", true, &C::ReadData)
            .Saved()
            .Option("read-data", {}, "download the logger's data")
            .Feeds(&W::ReadData),
        Bool(kOptions, "SaveAverages", false, &C::SaveAverages).Saved(),
        Bool(kOptions, "AvgGraph", false, &C::AverageGraph).Saved().Feeds(&W::AvgGraph),
        Bool(kOptions, "ReadAll", true, &C::ReadAll)
            .Saved()
            .Option("read-from", "all|bookmark|date", "where a download starts"),
        Bool(kOptions, "BOOKMARK", true, &C::ReadFromBookMark).Saved().Option("read-from"),
        Bool(kOptions, "CreateBookMark", true, &C::CreateBookMark)
            .Saved()
            .Option("create-bookmark", {}, "set a bookmark after a download")
            .Feeds(&W::CreateBookMark),
        Int(kOptions, "MODE", 1, &C::Mode)
            .Saved()
            .Option("mode", "1-6|NAME",
                    "measuring mode to set: Basic, Meteo, Smart, Intensive, Experiment, Hour"),
        Text(kOptions, "SAVEFOLDER", "", &C::SaveFolder)
            .Saved()
            .Option("save-folder", "DIR", "folder for data files (relative to the program folder)"),
        Bool(kOptions, "ShowGraphAfterRead", true, &C::ShowGraphAfterRead).Saved(),
        Text(kOptions, "FLOATSEPARATOR", ".", &C::FloatSeparator)
            .Saved()
            .Option("float-separator", "CHAR", "decimal separator of data files")
            .FeedsDataStore(&DataStore::SetFloatSeparator),
        Bool(kOptions, "CHECKUPDATE", false, &C::CheckUpdate).Saved(),
        Bool(kOptions, "ReadFromDate", false, &C::ReadFromDate).Saved().Option("read-from"),
        Bool(kOptions, "BetaFeatures", true, &C::BetaFeatures).Saved(),
        Bool(kOptions, "SAFEMODE", false, &C::SafeMode)
            .Saved("SafeMode")
            .OrWithEarlierKey()
            .Option("safe-mode", {}, "recovery mode")
            .Feeds(&W::SafeMode),
        Bool(kOptions, "EMODE", false, &C::EMode)
            .Saved()
            .Option("e-mode", {}, "E. mode")
            .Feeds(&W::EMode),
        Text(kOptions, "DATETIMEFORMAT", "yyyy.mm.dd hh:nn", &C::DateTimeFormat)
            .Saved()
            .Option("datetime-format", "PATTERN", "date-time format of data files")
            .FeedsDataStore(&DataStore::SetDateTimeFormat),
        Day(kOptions, "ReadDate", &C::ReadDate)
            .Saved()
            .Option("read-date", {}, "first day a download from a date reads"),
        Bool(kOptions, "TimezoneFromIni", false, &C::TimeZoneFromIni)
            .Saved()
            .Option("time-zone", "computer|HOURS", "time zone for the logger's clock"),
        Int(kOptions, "ExplicitTimeZone", kNoExplicitTimeZone, &C::ExplicitTimeZone)
            .Saved()
            .Option("time-zone")
            .Feeds(&W::ExplicitTimeZone),
        Int(kOptions, "DownloadInterval", 60, &C::DownloadInterval)
            .Saved()
            .Feeds(&W::DownloadInterval),
        Bool(kOptions, "REPAIRMODE", false, &C::RepairMode).Saved(),
        Bool(kOptions, "FlashFirmware", true, &C::FlashAdapter).Saved().Feeds(&W::FlashAdapter),
        Bool(kOptions, "LedDiodeOff", false, &C::LedDiodeOff)
            .Saved()
            .Option("led-off", {}, "switch the logger's LED off")
            .Feeds(&W::LedDiodeOff),
        Bool(kOptions, "ExperimentVadlec", false, &C::ExperimentVadlec)
            .Saved()
            .Option("experiment-vadlec", {}, "offer and select the Experiment-Vadlec mode"),
        Int(kOptions, "TYPZARIZENI", 1, &C::LoggerKindSetting).Saved(),
        Bool(kOptions, "SHOWMICRO", true, &C::ShowMicro)
            .Saved()
            .Option("show-micro", {}, "show micrometres for dendrometers")
            .Feeds(&W::ShowMicro),
        Bool(kOptions, "AutoSaveGraph", false, &C::AutoSaveGraph).Saved(),
        Int(kOptions, "PTCOUNT", 200, &C::HumidityTestCount).Saved(),
        Int(kOptions, "PTSLEEP", 120, &C::HumidityTestSleep).Saved(),
        Int(kOptions, "PTW", 500, &C::HumidityTestW).Saved(),
        Int(kOptions, "PTEMP", 1, &C::HumidityTestTemp).Saved(),
        Bool(kOptions, "BeatToLO", false, &C::BeatToLO).Saved("BEATTOLO").Feeds(&W::BeatIntoLO),
        Bool(kOptions, "F97", false, &C::F97).Saved().Feeds(&W::F97),

        // OPTIONS, only read
        Text(kOptions, "LOGFOLDER", "", &C::LogFolder)
            .Option("log-folder", "DIR", "log folder")
            .FeedsDataStore(&DataStore::SetLogFolder),
        Text(kOptions, "DateTimeExperiment", "dd.mm.yyyy hh:nn:ss", &C::DateTimeFormatVadlec)
            .Option("vadlec-datetime-format", "PATTERN", "date-time format of Vadlec-mode data")
            .FeedsDataStore(&DataStore::SetDateTimeFormatVadlec),
        Bool(kOptions, "DeadDevMode", false, &C::DeadDevMode)
            .Option("dead-dev-mode", {}, "treat a silent logger as dead")
            .Feeds(&W::DeadDevMode),
        Bool(kOptions, "UpdateFirmware", true, &C::UpdateFirmware).Feeds(&W::CanUpdateFirmware),
        Bool(kOptions, "ForceQLTFirmware", false, &C::ForceLoggerFirmware).Feeds(&W::ForceLoggerFw),
        Text(kOptions, "FileMask", "%TYP%_%SERIAL%_%DATE%_%ID%", &C::FileMask)
            .Option("file-mask", "MASK", "data file name mask")
            .Feeds(&W::FileMask)
            .FeedsDataStore(&DataStore::SetFileMask),
        Float(kOptions, "MICROSLOPE", kDefaultMicroSlope, &C::MicroSlope)
            .Option("micro-slope", {}, "slope of the micrometre conversion")
            .Feeds(&W::MicroSlope),
        Int(kOptions, "MICROCROSS", kDefaultMicroIntercept, &C::MicroInter)
            .Option("micro-inter", {}, "intercept of the micrometre conversion")
            .Feeds(&W::MicroInter),
        Int(kOptions, "AvgWindow", 1, &C::AvgWindow),
        Bool(kOptions, "GraphStopsComm", true, &C::GraphStopsComm),
        Bool(kOptions, "Tarvo", false, &C::Tarvo),
        Bool(kOptions, "ForceFlashJRN", false, &C::ForceFlashAdapter),
        Int(kOptions, "COMPORT", -1, &C::ComPort)
            .Option("com-port", "d2xx|N",
                    "adapter link: the D2XX driver or the COM port N (0 included)"),
        Int(kOptions, "PT1", 20, &C::HumidityTestT1),
        Int(kOptions, "PT2", 20, &C::HumidityTestT2),
        Int(kOptions, "PT3", 20, &C::HumidityTestT3),
        Int(kOptions, "PHUM", 400, &C::HumidityTestHum),
        Bool(kOptions, "FormatTest", false, &C::FormatTest),
        Bool(kOptions, "TabFirmware", false, &C::TabFirmware),
        Int(kOptions, "MaxQLTFW", 51, &C::MaxLoggerFw),
        Text(kOptions, "DecimalSeparator", "", &C::DecimalSeparator),
        Int(kOptions, "INVENT", 0, &C::Invent),
        // Another update server (a mirror, a test server); read only, so a
        // hand-written address stays as it was written.
        Text(kOptions, "UPDATEURL", "", &C::UpdateUrl),
        // The pass phrase of the adapter firmware containers: read from the
        // file only, never written back.
        Text(kOptions, "FWPASSPHRASE", "", &C::FirmwarePassPhrase)
            .Secret("firmware-pass-phrase")
            .Feeds(&W::FirmwarePassPhrase),

        // ADAPTER
        Int(kAdapter, "PORT", 3, &C::Port).Saved(),
        Int(kAdapter, "BAUD", 9600, &C::Baud).Saved(),
        List(kAdapter, "BAUDRATES",
             "600;1200;2400;4800;9600;14400;19200;38400;57600;115200;230400;460800", &C::BaudRates),

        // FILES
        Text(kFiles, "TAU1", "fw\\vizmo.tau", &C::Tau1).Saved(),
        ProgramFile(kFiles, "ASCII1", "fw/QLT3.txt", &C::Ascii1).Saved(),
        Path(kFiles, "ASCII2", "FWASCII_2.txt", &C::AScii2).Saved(),
        Text(kFiles, "TAU2", "fw\\vizmo.tau", &C::Tau2),
        Text(kFiles, "END1", "*", &C::End1),
        Text(kFiles, "END2", "*", &C::End2),
        Int(kFiles, "IDX1", 0, &C::Idx1),
        Int(kFiles, "IDX2", 0, &C::Idx2),
        Path(kFiles, "QltFirmware", "fw/QLT.txt", &C::LoggerFirmware).Feeds(&W::LoggerFirmware),
        Path(kFiles, "Qlt3Firmware", "fw/QLT3.txt", &C::ThirdGenerationFirmware)
            .Feeds(&W::ThirdGenerationFirmware),
        Path(kFiles, "QLT97", "fw/QLT97.txt", &C::NbIotFirmware).Feeds(&W::T97Firmware),
        Text(kFiles, "SCRIPT1", "script1.txt", &C::ScriptFile1),
        Text(kFiles, "SCRIPT2", "script2.txt", &C::ScriptFile2),
        Text(kFiles, "SCRIPT3", "script3.txt", &C::ScriptFile3),
        Text(kFiles, "SCRIPT4", "script4.txt", &C::ScriptFile4),
        Text(kFiles, "ScriptName1", "script1", &C::ScriptName1),
        Text(kFiles, "ScriptName2", "script2", &C::ScriptName2),
        Text(kFiles, "ScriptName3", "script3", &C::ScriptName3),
        Text(kFiles, "ScriptName4", "script4", &C::ScriptName4),

        // BUTTONS (the numbered NAME and ORDER keys follow their own rules)
        Text(kButtons, "TEST", "$55;$40;$25", &C::Test),
        Text(kButtons, "AUTOTEST", "$55;$40;$25", &C::AutoTest),
    };
}

}  // namespace

// Returns a reference to the table, which lives for the rest of the program.
const std::vector<ConfigKey>& ConfigKeys() {
    // A function-local static is initialized once, on the first call, and that initialization is
    // thread-safe in C++11. As a result, the pointers KeysOfOption returns and the references
    // callers keep stay valid until exit.
    static const std::vector<ConfigKey> keys = BuildConfigKeys();
    return keys;
}

// A linear scan over the whole table that returns pointers into the static table.
std::vector<const ConfigKey*> KeysOfOption(std::string_view name) {
    std::vector<const ConfigKey*> keys;
    for (const ConfigKey& key : ConfigKeys()) {
        // Rows without an option have an empty name, so an empty `name` matches every such row.
        if (key.option.name != name) continue;
        // A row with help text goes to the front and the others are appended in table order. For
        // "read-from", ReadAll (which has help) comes first, then BOOKMARK, then ReadFromDate. If
        // two matching rows both had help, the later one would end up first.
        if (!key.option.help.empty())
            keys.insert(keys.begin(), &key);
        else
            keys.push_back(&key);
    }
    return keys;
}

// Applies every worker feed in table order and skips rows without one. If two rows fed the same
// setting, the later row's value would win.
void CopyToWorkerSettings(const Configuration& ini, WorkerSettings& settings) {
    for (const ConfigKey& key : ConfigKeys())
        if (key.toWorker) key.toWorker(ini, settings);
}

// Same walk as CopyToWorkerSettings, for the data store setters. FileMask reaches both, because
// its row has both feeds.
void CopyToDataStore(const Configuration& ini, DataStore& data) {
    for (const ConfigKey& key : ConfigKeys())
        if (key.toDataStore) key.toDataStore(ini, data);
}

}  // namespace vizmo
