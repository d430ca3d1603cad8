#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"

namespace vizmo {

class IniFile;
struct ConfigKey;

// What loading depends on besides the file. Current() describes this
// computer; tests hand in their own to pin the folder, the locale and the day.
struct ConfigurationEnvironment {
    // Firmware paths are resolved against, and shortened to, this folder.
    std::filesystem::path programFolder;
    // The decimal separator of the computer's regional settings.
    char regionalDecimalSeparator = '.';
    // Today, for the default of ReadDate.
    std::function<DateTime()> today;

    // ProgramFolder(), the locale's decimal separator and Now().
    static ConfigurationEnvironment Current();
};

// The program's configuration: every key of the configuration file as a
// field named after its property, loaded when the object is created and
// written back (a subset of the keys) by SaveIni. Fields may be changed
// freely; only SaveIni touches the file. Main thread only.
class Configuration {
  public:
    static constexpr int kButtonCount = 20;
    static constexpr int kHistoryLength = 5;

    // Loads `fileName` (a missing file gives every default). The first form
    // takes ConfigurationEnvironment::Current(), which throws std::runtime_error
    // when no program folder can be determined.
    explicit Configuration(const std::filesystem::path& fileName);
    Configuration(const std::filesystem::path& fileName, ConfigurationEnvironment environment);

    // The configuration file. Setting it loads the whole file again.
    const std::filesystem::path& ConfigurationFile() const { return configurationFile_; }
    void SetConfigurationFile(const std::filesystem::path& fileName);

    // The program folder with a trailing separator.
    const std::string& ProgramFolder() const { return programFolder_; }

    // Writes the saved keys into the file as it is on disk now, keeping
    // everything else in it. The file is replaced in one step: when the
    // system refuses the write, std::runtime_error naming the file is thrown
    // and the old file stays as it was.
    void SaveIni();

    // Keys whose text could not be used when the file was last loaded, one
    // sentence each; empty after a clean load.
    const std::vector<std::string>& LoadWarnings() const { return loadWarnings_; }

    // A firmware file chosen for flashing goes to the front of Atx; an equal
    // entry is removed first and only the newest kHistoryLength stay.
    void RememberFirmwareFile(const std::string& file);

    // BUTTONS: NAME1..NAME20 and ORDER1..ORDER20, index 1..20; other indexes
    // throw std::out_of_range.
    const std::string& ButtonName(int index) const;
    void SetButtonName(int index, std::string value);
    const std::string& ButtonOrder(int index) const;
    void SetButtonOrder(int index, std::string value);

    // Every field below is filled when the file is loaded: from its key, or
    // the key's default (ConfigKeys() lists both).

    // OPTIONS
    int Mode{};
    bool ChangeMode{};
    bool SetTime{};
    bool SetTimeSetup{};
    bool ReadData{};
    bool ReadAll{};
    bool ReadFromBookMark{};
    bool ReadFromDate{};
    DateTime ReadDate{};
    bool CreateBookMark{};
    bool ShowGraphAfterRead{};
    std::string SaveFolder;
    std::string LogFolder;
    std::string DateTimeFormat;
    std::string DateTimeFormatVadlec;
    std::string FloatSeparator;
    bool CheckUpdate{};
    // OPTIONS/SAFEMODE or PRODUCTION/SAFEMODE: either one switches it on.
    bool SafeMode{};
    bool EMode{};
    bool RepairMode{};
    bool DeadDevMode{};
    bool LedDiodeOff{};
    bool ExperimentVadlec{};
    bool UpdateFirmware{};
    bool FlashAdapter{};
    bool ForceLoggerFirmware{};
    int LoggerKindSetting{};
    std::string FileMask;
    bool ShowMicro{};
    double MicroSlope{};
    int MicroInter{};
    bool BetaFeatures{};
    bool AutoSaveGraph{};
    bool AverageGraph{};
    int AvgWindow{};
    bool SaveAverages{};
    bool GraphStopsComm{};
    bool Tarvo{};
    bool ForceFlashAdapter{};
    bool TimeZoneFromIni{};
    int ExplicitTimeZone{};
    // The zone (hours from UTC) a session sets loggers' clocks to, or nothing
    // when the computer's zone applies: no zone chosen, or one chosen but
    // never entered (ExplicitTimeZone -255, which the window shows as the
    // computer's).
    std::optional<int> TimeZoneInForce() const;
    int DownloadInterval{};
    bool F97{};
    // Below 0 the D2XX driver; 0 and above the COM port of that number.
    int ComPort{};
    bool BeatToLO{};
    int HumidityTestCount{};
    int HumidityTestSleep{};
    int HumidityTestW{};
    int HumidityTestT1{};
    int HumidityTestT2{};
    int HumidityTestT3{};
    int HumidityTestHum{};
    int HumidityTestTemp{};
    bool FormatTest{};
    bool TabFirmware{};
    int MaxLoggerFw{};
    std::string DecimalSeparator;
    int Invent{};
    // OPTIONS/FWPASSPHRASE: the pass phrase of the adapter firmware
    // containers; empty when none is set (adapter flashing is then skipped).
    // A secret: read from the file only, never written back, logged or shown.
    std::string FirmwarePassPhrase;
    // OPTIONS/UPDATEURL: the update server's folder instead of the built-in
    // one; empty for the built-in (VIZMO_UPDATE_URL overrides both).
    std::string UpdateUrl;

    // PRODUCTION
    bool EnableProduction{};
    std::string TimeFormat;
    bool SetupAD{};
    std::uint16_t FEAD{};
    int TmpNan{};
    int HumNan{};
    int MvcNan{};
    bool JumpOverFFFF{};
    bool CheckOverFlow{};
    int SerialNumber{};
    bool DeleteDevice{};
    bool AutoIncrement{};
    bool SetSerial{};
    bool BelgiumSerial{};
    int AdLow{};
    int AdHigh{};
    int Ad255{};
    int HMin{};
    int HMax{};
    double TMin{};
    double TMax{};
    double AvgTDev{};
    std::string DeleteCommand;

    // CALIBRATION
    std::string CalibDb;
    bool ShowCalib{};
    bool CalibPlus{};

    // ADAPTER
    int Port{};
    int Baud{};
    std::vector<std::string> BaudRates;

    // FILES. Paths use this system's folder separator in memory whatever the
    // file holds. Ascii1 is a full path; the others stay as written and are
    // resolved against the program folder where they are opened.
    std::string LoggerFirmware;
    std::string ThirdGenerationFirmware;
    std::string NbIotFirmware;
    std::string Ascii1;
    std::string AScii2;
    std::string Tau1;
    std::string Tau2;
    std::string End1;
    std::string End2;
    int Idx1{};
    int Idx2{};
    std::string ScriptFile1;
    std::string ScriptFile2;
    std::string ScriptFile3;
    std::string ScriptFile4;
    std::string ScriptName1;
    std::string ScriptName2;
    std::string ScriptName3;
    std::string ScriptName4;

    // HISTORY: the firmware files chosen last, newest first (Atx), and a list
    // kept for the file's sake (Btx).
    std::vector<std::string> Atx;
    std::vector<std::string> Btx;

    // BUTTONS (TEST, AUTOTEST)
    std::string Test = "$55;$40;$25";
    std::string AutoTest = "$55;$40;$25";

  private:
    void Load();
    void LoadButtonsAndHistory(const IniFile& ini);
    void LoadKey(const IniFile& ini, const ConfigKey& key);
    void SaveKey(IniFile& ini, const ConfigKey& key) const;
    double ReadFloat(const IniFile& ini, std::string_view section, std::string_view key,
                     double defaultValue);
    std::string ResolveInProgramFolder(const std::string& name) const;
    std::string RelativeToProgramFolder(const std::string& path) const;

    std::filesystem::path configurationFile_;
    std::string programFolder_;
    ConfigurationEnvironment environment_;
    std::vector<std::string> loadWarnings_;
    std::array<std::string, kButtonCount> buttonNames_;
    std::array<std::string, kButtonCount> buttonOrders_;
};

// The configuration file the window and vizmo-cli share when no --config
// names another: ConfigFilePath("vizmo"), beside the program when its folder
// is writable, else in the per-user configuration folder.
std::filesystem::path DefaultConfigFile();

// How COMPORT picks the adapter link: the D2XX driver below 0, the COM port
// of that number from 0 on (port 0 included, so the status text and the link
// the worker opens always agree).
inline bool UsesD2xxDriver(int comPort) {
    return comPort < 0;
}
std::string AdapterLinkText(int comPort);

// Decimal number text with either "," or "." as separator, read the way the
// configuration reads its float keys on a computer whose regional separator
// is `regionalSeparator`. False when the text is not a number.
bool TryReadConfigFloat(std::string_view text, char regionalSeparator, double& value);

}  // namespace vizmo
