#include "app/Configuration.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/IniFile.h"
#include "base/FormatSettings.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Paths.h"
#include "base/Rounding.h"
#include "base/TextFunctions.h"

namespace fs = std::filesystem;

namespace vizmo {

namespace {

constexpr std::string_view kOptions = "OPTIONS";
constexpr std::string_view kProduction = "PRODUCTION";
constexpr std::string_view kCalibration = "CALIBRATION";
constexpr std::string_view kAdapter = "ADAPTER";
constexpr std::string_view kFiles = "FILES";
constexpr std::string_view kHistory = "HISTORY";
constexpr std::string_view kButtons = "BUTTONS";

// A blank cannot be stored as a value (blanks around values are dropped), so
// a button whose command is a single blank is written with this stand-in.
constexpr std::string_view kSpaceStandIn = "!SPACE";
constexpr std::string_view kSpaceButtonName = "MEZERA";
constexpr std::string_view kHistoryPlaceholder = "DEFAULT";

const std::array<std::string_view, Configuration::kButtonCount> kDefaultOrders = {
    kSpaceStandIn, "S=$000000", "E",    "D", "P", "G", "H", "W", "Q", "C",
    "#",           "M",         "M=01", "",  "",  "",  "",  "",  "",  ""};

#ifdef _WIN32
constexpr char kNativeSeparator = '\\';
constexpr char kForeignSeparator = '/';
#else
constexpr char kNativeSeparator = '/';
constexpr char kForeignSeparator = '\\';
#endif

// The file spells paths with backslashes; in memory they use this system's
// separator so they can be opened as they are.
std::string NativeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), kForeignSeparator, kNativeSeparator);
    return path;
}

std::string FileSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool IsFullPath(std::string_view path) {
#ifdef _WIN32
    return path.find(':') != std::string_view::npos || path.starts_with("\\\\");
#else
    return path.starts_with('/');
#endif
}

DateTime FirstDayOfPreviousMonth(DateTime today) {
    int year = 0, month = 0, day = 0;
    DecodeDate(today, year, month, day);
    if (--month == 0) {
        month = 12;
        --year;
    }
    return EncodeDate(year, month, 1);
}

bool ReadBool(const IniFile& ini, std::string_view section, std::string_view key, bool def) {
    std::int32_t value = 0;
    const auto text = ini.Value(section, key);
    return text && TryStrToInt(*text, value) ? value != 0 : def;
}

int ReadInt(const IniFile& ini, std::string_view section, std::string_view key, int def) {
    std::int32_t value = 0;
    const auto text = ini.Value(section, key);
    return text && TryStrToInt(*text, value) ? value : def;
}

std::string ReadPath(const IniFile& ini, std::string_view section, std::string_view key,
                     std::string_view def) {
    return NativeSeparators(ini.ReadString(section, key, def));
}

void WriteBool(IniFile& ini, std::string_view section, std::string_view key, bool value) {
    ini.WriteString(section, key, value ? "1" : "0");
}

void WriteInt(IniFile& ini, std::string_view section, std::string_view key, std::int64_t value) {
    ini.WriteString(section, key, IntToStr(value));
}

std::string Numbered(std::string_view text, int number) {
    return std::string(text) + std::to_string(number);
}

std::size_t ButtonSlot(int index) {
    if (index < 1 || index > Configuration::kButtonCount)
        throw std::out_of_range("Button index " + std::to_string(index) + " is outside 1.." +
                                std::to_string(Configuration::kButtonCount));
    return static_cast<std::size_t>(index - 1);
}

}  // namespace

ConfigurationEnvironment ConfigurationEnvironment::Current() {
    return ConfigurationEnvironment{
        vizmo::ProgramFolder(), RegionalFormatSettings().decimalSeparator, [] { return Now(); }};
}

fs::path DefaultConfigFile() {
    return ConfigFilePath("vizmo");
}

std::string AdapterLinkText(int comPort) {
    return UsesD2xxDriver(comPort) ? "D2XX" : Format("COM: %d", comPort);
}

bool TryReadConfigFloat(std::string_view text, char regionalSeparator, double& value) {
    std::string t(text);
    char separator = regionalSeparator;
    if (t.find(',') != std::string::npos)
        separator = ',';
    else if (t.find('.') != std::string::npos)
        separator = '.';
    if (separator != regionalSeparator)
        std::replace(t.begin(), t.end(), separator, regionalSeparator);
    return TryStrToFloat(t, value, regionalSeparator);
}

Configuration::Configuration(const fs::path& fileName)
    : Configuration(fileName, ConfigurationEnvironment::Current()) {}

Configuration::Configuration(const fs::path& fileName, ConfigurationEnvironment environment)
    : environment_(std::move(environment)) {
    programFolder_ = environment_.programFolder.string();
    if (!programFolder_.empty() && programFolder_.back() != kNativeSeparator &&
        programFolder_.back() != '/')
        programFolder_ += kNativeSeparator;
    if (!environment_.today) environment_.today = [] { return Now(); };
    SetConfigurationFile(fileName);
}

void Configuration::SetConfigurationFile(const fs::path& fileName) {
    configurationFile_ = fileName;
    Load();
}

const std::string& Configuration::ButtonName(int index) const {
    return buttonNames_[ButtonSlot(index)];
}

void Configuration::SetButtonName(int index, std::string value) {
    buttonNames_[ButtonSlot(index)] = std::move(value);
}

const std::string& Configuration::ButtonOrder(int index) const {
    return buttonOrders_[ButtonSlot(index)];
}

void Configuration::SetButtonOrder(int index, std::string value) {
    buttonOrders_[ButtonSlot(index)] = std::move(value);
}

void Configuration::RememberFirmwareFile(const std::string& file) {
    std::erase(Atx, file);
    Atx.insert(Atx.begin(), file);
    if (Atx.size() > static_cast<std::size_t>(kHistoryLength)) Atx.resize(kHistoryLength);
}

void Configuration::Load() {
    loadWarnings_.clear();
    IniFile ini;
    try {
        ini = IniFile::Load(configurationFile_);
    } catch (const std::exception& e) {
        // An unreadable file is treated like a missing one, but said aloud:
        // saving over it later would lose whatever it holds.
        loadWarnings_.push_back(std::string(e.what()) + "; every setting has its default");
    }
    LoadButtonsAndHistory(ini);
    LoadFilesAndAdapter(ini);
    LoadControlOptions(ini);
    LoadProduction(ini);
    LoadOptions(ini);
}

void Configuration::LoadButtonsAndHistory(const IniFile& ini) {
    Test = ini.ReadString(kButtons, "TEST", "$55;$40;$25");
    AutoTest = ini.ReadString(kButtons, "AUTOTEST", "$55;$40;$25");

    // Only real entries make it into the lists; a key still holding its
    // placeholder does not count, so later keys move up.
    Atx.clear();
    Btx.clear();
    for (int i = 1; i <= kHistoryLength; ++i) {
        for (auto [prefix, list] : {std::pair{"A", &Atx}, std::pair{"B", &Btx}}) {
            std::string value =
                ini.ReadString(kHistory, Numbered(prefix, i), Numbered(kHistoryPlaceholder, i));
            if (value.find(kHistoryPlaceholder) == std::string::npos)
                list->push_back(std::move(value));
        }
    }

    for (int i = 1; i <= kButtonCount; ++i) {
        std::string& name = buttonNames_[ButtonSlot(i)];
        std::string& order = buttonOrders_[ButtonSlot(i)];
        name = ini.ReadString(kButtons, Numbered("NAME", i), std::to_string(i));
        order = ini.ReadString(kButtons, Numbered("ORDER", i), kDefaultOrders[ButtonSlot(i)]);
        if (order == kSpaceStandIn) {
            name = kSpaceButtonName;
            order = " ";
        }
    }
}

void Configuration::LoadFilesAndAdapter(const IniFile& ini) {
    BeatToLO = ReadBool(ini, kOptions, "BeatToLO", false);
    FlashAdapter = ReadBool(ini, kOptions, "FlashFirmware", true);
    ForceLoggerFirmware = ReadBool(ini, kOptions, "ForceQLTFirmware", false);
    CalibDb = ini.ReadString(kCalibration, "DATABASE", "calib.db");
    ShowCalib = ReadBool(ini, kCalibration, "SHOWCALIB", false);
    CalibPlus = ReadBool(ini, kCalibration, "CALIBPLUS", false);
    Port = ReadInt(ini, kAdapter, "PORT", 3);
    Baud = ReadInt(ini, kAdapter, "BAUD", 9600);
    Tau1 = ini.ReadString(kFiles, "TAU1", "fw\\vizmo.tau");
    Tau2 = ini.ReadString(kFiles, "TAU2", "fw\\vizmo.tau");
    End1 = ini.ReadString(kFiles, "END1", "*");
    End2 = ini.ReadString(kFiles, "END2", "*");
    Idx1 = ReadInt(ini, kFiles, "IDX1", 0);
    Idx2 = ReadInt(ini, kFiles, "IDX2", 0);

    Ascii1 = ResolveInProgramFolder(ReadPath(ini, kFiles, "ASCII1", "fw/QLT3.txt"));
    AScii2 = ReadPath(ini, kFiles, "ASCII2", "FWASCII_2.txt");
    LoggerFirmware = ReadPath(ini, kFiles, "QltFirmware", "fw/QLT.txt");
    ThirdGenerationFirmware = ReadPath(ini, kFiles, "Qlt3Firmware", "fw/QLT3.txt");
    NbIotFirmware = ReadPath(ini, kFiles, "QLT97", "fw/QLT97.txt");

    ScriptFile1 = ini.ReadString(kFiles, "SCRIPT1", "script1.txt");
    ScriptFile2 = ini.ReadString(kFiles, "SCRIPT2", "script2.txt");
    ScriptFile3 = ini.ReadString(kFiles, "SCRIPT3", "script3.txt");
    ScriptFile4 = ini.ReadString(kFiles, "SCRIPT4", "script4.txt");
    ScriptName1 = ini.ReadString(kFiles, "ScriptName1", "script1");
    ScriptName2 = ini.ReadString(kFiles, "ScriptName2", "script2");
    ScriptName3 = ini.ReadString(kFiles, "ScriptName3", "script3");
    ScriptName4 = ini.ReadString(kFiles, "ScriptName4", "script4");
    BaudRates.clear();
    SplitText(
        ini.ReadString(kAdapter, "BAUDRATES",
                       "600;1200;2400;4800;9600;14400;19200;38400;57600;115200;230400;460800"),
        ";", BaudRates, false);
}

void Configuration::LoadControlOptions(const IniFile& ini) {
    AverageGraph = ReadBool(ini, kOptions, "AvgGraph", false);
    AvgWindow = ReadInt(ini, kOptions, "AvgWindow", 1);
    SaveAverages = ReadBool(ini, kOptions, "SaveAverages", false);
    Mode = ReadInt(ini, kOptions, "MODE", 1);
    SetTime = ReadBool(ini, kOptions, "SETTIME", true);
    SetTimeSetup = ReadBool(ini, kOptions, "SetTimeSetup", true);
    ChangeMode = ReadBool(ini, kOptions, "SETMETEO", true);
    ReadData = ReadBool(ini, kOptions, "READDATA", true);
    ReadAll = ReadBool(ini, kOptions, "ReadAll", true);
    ReadFromBookMark = ReadBool(ini, kOptions, "BOOKMARK", true);
    ReadFromDate = ReadBool(ini, kOptions, "ReadFromDate", false);
    CreateBookMark = ReadBool(ini, kOptions, "CreateBookMark", true);
    ShowGraphAfterRead = ReadBool(ini, kOptions, "ShowGraphAfterRead", true);
    FormatTest = ReadBool(ini, kOptions, "FormatTest", false);
    TabFirmware = ReadBool(ini, kOptions, "TabFirmware", false);
    MaxLoggerFw = ReadInt(ini, kOptions, "MaxQLTFW", 51);
    DecimalSeparator = ini.ReadString(kOptions, "DecimalSeparator", "");
    Invent = ReadInt(ini, kOptions, "INVENT", 0);
    HumidityTestCount = ReadInt(ini, kOptions, "PTCOUNT", 200);
    HumidityTestSleep = ReadInt(ini, kOptions, "PTSLEEP", 120);
    HumidityTestW = ReadInt(ini, kOptions, "PTW", 500);
    HumidityTestT1 = ReadInt(ini, kOptions, "PT1", 20);
    HumidityTestT2 = ReadInt(ini, kOptions, "PT2", 20);
    HumidityTestT3 = ReadInt(ini, kOptions, "PT3", 20);
    HumidityTestHum = ReadInt(ini, kOptions, "PHUM", 400);
    HumidityTestTemp = ReadInt(ini, kOptions, "PTEMP", 1);
}

void Configuration::LoadProduction(const IniFile& ini) {
    EnableProduction = ReadBool(ini, kProduction, "EnableProduction", false);
    TimeFormat = ini.ReadString(kProduction, "TIMEFORMAT", "20yy'/'mm'/'dd,HH:MM:SS");
    SetupAD = ReadBool(ini, kProduction, "SetupAD", false);
    FEAD = static_cast<std::uint16_t>(ReadInt(ini, kProduction, "FEAD", 65535));
    TmpNan = ReadInt(ini, kProduction, "TMPNan", -200);
    HumNan = ReadInt(ini, kProduction, "HumNan", -200);
    MvcNan = ReadInt(ini, kProduction, "MvcNan", -200);
    JumpOverFFFF = ReadBool(ini, kProduction, "JumpOverFFFF", false);
    CheckOverFlow = ReadBool(ini, kProduction, "CheckOverFlow", false);
    SerialNumber = ReadInt(ini, kProduction, "SerialNumber", 92170001);
    DeleteDevice = ReadBool(ini, kProduction, "DeleteDevice", false);
    AutoIncrement = ReadBool(ini, kProduction, "AutoIncrement", false);
    SetSerial = ReadBool(ini, kProduction, "SetSerial", false);
    BelgiumSerial = ReadBool(ini, kProduction, "BelgiumSerial", false);
    AdLow = ReadInt(ini, kProduction, "ADLOW", 11500);
    AdHigh = ReadInt(ini, kProduction, "ADHIGH", 30000);
    Ad255 = ReadInt(ini, kProduction, "AD255", 255);
    HMin = ReadInt(ini, kProduction, "HMIN", 100);
    HMax = ReadInt(ini, kProduction, "HMAX", 4096);
    TMin = ReadFloat(ini, kProduction, "TMIN", 5.2);
    TMax = ReadFloat(ini, kProduction, "TMAX", 50.4);
    AvgTDev = ReadFloat(ini, kProduction, "AVGTDEV", 1.5);
    DeleteCommand = ini.ReadString(kProduction, "DeleteCommand", "@");
    SafeMode = ReadBool(ini, kProduction, "SAFEMODE", false);
}

void Configuration::LoadOptions(const IniFile& ini) {
    const DateTime readDateDefault = FirstDayOfPreviousMonth(environment_.today());
    ReadDate = ReadInt(ini, kOptions, "ReadDate", static_cast<int>(Trunc(readDateDefault)));
    SaveFolder = ini.ReadString(kOptions, "SAVEFOLDER", "");
    LogFolder = ini.ReadString(kOptions, "LOGFOLDER", "");
    DateTimeFormat = ini.ReadString(kOptions, "DATETIMEFORMAT", "yyyy.mm.dd hh:nn");
    DateTimeFormatVadlec = ini.ReadString(kOptions, "DateTimeExperiment", "dd.mm.yyyy hh:nn:ss");
    FloatSeparator = ini.ReadString(kOptions, "FLOATSEPARATOR", ".");
    CheckUpdate = ReadBool(ini, kOptions, "CHECKUPDATE", false);
    // The production switch cannot be overruled by the options section.
    if (!SafeMode) SafeMode = ReadBool(ini, kOptions, "SAFEMODE", false);
    EMode = ReadBool(ini, kOptions, "EMODE", false);
    RepairMode = ReadBool(ini, kOptions, "REPAIRMODE", false);
    DeadDevMode = ReadBool(ini, kOptions, "DeadDevMode", false);
    LedDiodeOff = ReadBool(ini, kOptions, "LedDiodeOff", false);
    ExperimentVadlec = ReadBool(ini, kOptions, "ExperimentVadlec", false);
    UpdateFirmware = ReadBool(ini, kOptions, "UpdateFirmware", true);
    LoggerKindSetting = ReadInt(ini, kOptions, "TYPZARIZENI", 1);
    FileMask = ini.ReadString(kOptions, "FileMask", "%TYP%_%SERIAL%_%DATE%_%ID%");
    ShowMicro = ReadBool(ini, kOptions, "SHOWMICRO", true);
    MicroSlope = ReadFloat(ini, kOptions, "MICROSLOPE", kDefaultMicroSlope);
    MicroInter = ReadInt(ini, kOptions, "MICROCROSS", kDefaultMicroIntercept);
    BetaFeatures = ReadBool(ini, kOptions, "BetaFeatures", true);
    AutoSaveGraph = ReadBool(ini, kOptions, "AutoSaveGraph", false);
    Tarvo = ReadBool(ini, kOptions, "Tarvo", false);
    ForceFlashAdapter = ReadBool(ini, kOptions, "ForceFlashJRN", false);
    TimeZoneFromIni = ReadBool(ini, kOptions, "TimezoneFromIni", false);
    ExplicitTimeZone = ReadInt(ini, kOptions, "ExplicitTimeZone", -255);
    DownloadInterval = ReadInt(ini, kOptions, "DownloadInterval", 60);
    GraphStopsComm = ReadBool(ini, kOptions, "GraphStopsComm", true);
    F97 = ReadBool(ini, kOptions, "F97", false);
    ComPort = ReadInt(ini, kOptions, "COMPORT", -1);
    FirmwarePassPhrase = ini.ReadString(kOptions, "FWPASSPHRASE", "");
}

double Configuration::ReadFloat(const IniFile& ini, std::string_view section, std::string_view key,
                                double defaultValue) {
    // The computer's regional separator is asked directly rather than by
    // resetting the program-wide settings, which other code may rely on.
    // A missing key goes through the default's text form (15 significant
    // digits); a key that is not a number falls back to exactly the same
    // value, so both ways of lacking a value agree.
    const char regional = environment_.regionalDecimalSeparator;
    const std::string defaultText = FloatToStr(defaultValue, regional);
    const std::string text = ini.ReadString(section, key, defaultText);
    double value = 0;
    if (TryReadConfigFloat(text, regional, value)) return value;
    TryReadConfigFloat(defaultText, regional, value);
    loadWarnings_.push_back("[" + std::string(section) + "] " + std::string(key) + " = \"" + text +
                            "\" is not a number; the default " + FloatToStr(value) + " is used");
    return value;
}

std::string Configuration::ResolveInProgramFolder(const std::string& name) const {
    return IsFullPath(name) ? name : programFolder_ + name;
}

std::string Configuration::RelativeToProgramFolder(const std::string& path) const {
    if (!IsFullPath(path)) return FileSeparators(path);
    fs::path folder = fs::path(programFolder_).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
    // A file outside the program folder keeps its full name: a "..\" path
    // would break as soon as the program is installed elsewhere.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return path;
    return FileSeparators(relative.string());
}

void Configuration::SaveIni() {
    // Start from the file as it is now, like a profile write does, so keys
    // edited by hand while the program runs survive the save.
    IniFile ini = IniFile::Load(configurationFile_);

    WriteBool(ini, kCalibration, "SHOWCALIB", ShowCalib);
    WriteBool(ini, kCalibration, "CALIBPLUS", CalibPlus);

    WriteBool(ini, kOptions, "SETTIME", SetTime);
    WriteBool(ini, kOptions, "SetTimeSetup", SetTimeSetup);
    WriteBool(ini, kOptions, "SETMETEO", ChangeMode);
    WriteBool(ini, kOptions, "READDATA", ReadData);
    WriteBool(ini, kOptions, "SaveAverages", SaveAverages);
    WriteBool(ini, kOptions, "AvgGraph", AverageGraph);
    WriteBool(ini, kOptions, "ReadAll", ReadAll);
    WriteBool(ini, kOptions, "BOOKMARK", ReadFromBookMark);
    WriteBool(ini, kOptions, "CreateBookMark", CreateBookMark);
    WriteInt(ini, kOptions, "MODE", Mode);
    ini.WriteString(kOptions, "SAVEFOLDER", SaveFolder);
    WriteBool(ini, kOptions, "ShowGraphAfterRead", ShowGraphAfterRead);
    ini.WriteString(kOptions, "FLOATSEPARATOR", FloatSeparator);
    WriteBool(ini, kOptions, "CHECKUPDATE", CheckUpdate);
    WriteBool(ini, kOptions, "ReadFromDate", ReadFromDate);
    WriteBool(ini, kOptions, "BetaFeatures", BetaFeatures);
    WriteBool(ini, kOptions, "SafeMode", SafeMode);
    WriteBool(ini, kOptions, "EMODE", EMode);
    ini.WriteString(kOptions, "DATETIMEFORMAT", DateTimeFormat);
    WriteInt(ini, kOptions, "ReadDate", Trunc(ReadDate));

    WriteInt(ini, kAdapter, "PORT", Port);
    WriteInt(ini, kAdapter, "BAUD", Baud);
    ini.WriteString(kFiles, "TAU1", Tau1);
    ini.WriteString(kFiles, "ASCII1", RelativeToProgramFolder(Ascii1));
    ini.WriteString(kFiles, "ASCII2", RelativeToProgramFolder(AScii2));

    WriteBool(ini, kOptions, "TimezoneFromIni", TimeZoneFromIni);
    WriteInt(ini, kOptions, "ExplicitTimeZone", ExplicitTimeZone);
    WriteInt(ini, kOptions, "DownloadInterval", DownloadInterval);
    WriteBool(ini, kOptions, "SAFEMODE", SafeMode);
    WriteBool(ini, kOptions, "REPAIRMODE", RepairMode);
    WriteBool(ini, kOptions, "FlashFirmware", FlashAdapter);
    WriteBool(ini, kOptions, "LedDiodeOff", LedDiodeOff);
    WriteBool(ini, kOptions, "ExperimentVadlec", ExperimentVadlec);
    WriteInt(ini, kOptions, "TYPZARIZENI", LoggerKindSetting);
    WriteBool(ini, kOptions, "SHOWMICRO", ShowMicro);
    WriteBool(ini, kOptions, "BetaFeatures", BetaFeatures);
    WriteBool(ini, kOptions, "AutoSaveGraph", AutoSaveGraph);
    WriteInt(ini, kOptions, "PTCOUNT", HumidityTestCount);
    WriteInt(ini, kOptions, "PTSLEEP", HumidityTestSleep);
    WriteInt(ini, kOptions, "PTW", HumidityTestW);
    WriteInt(ini, kOptions, "PTEMP", HumidityTestTemp);
    WriteBool(ini, kOptions, "BEATTOLO", BeatToLO);
    WriteBool(ini, kOptions, "F97", F97);

    // Loading moved the entries up past placeholder keys, so a real entry left
    // in a key past the end of the list would come back as a second copy at
    // the next load; such keys go back to their placeholder. Keys that are
    // absent or already hold a placeholder stay as they are.
    for (int i = 1; i <= kHistoryLength; ++i) {
        const auto slot = static_cast<std::size_t>(i - 1);
        for (auto [prefix, list] : {std::pair{"A", &Atx}, std::pair{"B", &Btx}}) {
            const std::string key = Numbered(prefix, i);
            if (list->size() > slot) {
                ini.WriteString(kHistory, key, (*list)[slot]);
            } else if (const auto held = ini.Value(kHistory, key);
                       held && held->find(kHistoryPlaceholder) == std::string::npos) {
                ini.WriteString(kHistory, key, Numbered(kHistoryPlaceholder, i));
            }
        }
    }

    for (int i = 1; i <= kButtonCount; ++i) {
        std::string& order = buttonOrders_[ButtonSlot(i)];
        ini.WriteString(kButtons, Numbered("NAME", i), buttonNames_[ButtonSlot(i)]);
        if (order == " ") order = kSpaceStandIn;
        ini.WriteString(kButtons, Numbered("ORDER", i), order);
    }

    ini.Save(configurationFile_);
}

}  // namespace vizmo
