/*
 * Keeps the program's settings in memory and maps them to an INI file. Construction fixes the
 * program folder (with a trailing separator) and the day source, then loads: the history lists and
 * buttons first, then every entry of ConfigKeys() is read by kind into the member it points to.
 * Unreadable files and non-numeric floats add warnings instead of failing. SaveIni starts again
 * from the file on disk, writes the keys marked saved, then the history and buttons, and saves. In
 * memory, paths use this system's separator; in the file they are written with backslashes and
 * made relative to the program folder where possible.
 */
#include "app/Configuration.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/ConfigurationKeys.h"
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

constexpr std::string_view kHistory = "HISTORY";
constexpr std::string_view kButtons = "BUTTONS";

// A blank cannot be stored as a value (blanks around values are dropped), so
// a button whose command is a single blank is written with this stand-in.
constexpr std::string_view kSpaceStandIn = "!SPACE";
constexpr std::string_view kSpaceButtonName = "MEZERA";
// History keys that are not in use hold "DEFAULT" followed by their number; any value containing
// this text counts as empty.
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
    // For example, on Linux "fw\a.hex" becomes "fw/a.hex"; on Windows forward slashes become
    // backslashes.
    std::replace(path.begin(), path.end(), kForeignSeparator, kNativeSeparator);
    return path;
}

std::string FileSeparators(std::string path) {
    // Unlike NativeSeparators, this always produces backslashes, on every system.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool IsFullPath(std::string_view path) {
#ifdef _WIN32
    // On Windows a drive colon or a "\\" share prefix makes a path full; on other systems only a
    // leading "/" does. Anything else is resolved against the program folder.
    return path.find(':') != std::string_view::npos || path.starts_with("\\\\");
#else
    return path.starts_with('/');
#endif
}

DateTime FirstDayOfPreviousMonth(DateTime today) {
    int year = 0, month = 0, day = 0;
    DecodeDate(today, year, month, day);
    // In January the month steps back to 0, so it wraps to December of the year before, giving day
    // 1 of that December.
    if (--month == 0) {
        month = 12;
        --year;
    }
    return EncodeDate(year, month, 1);
}

bool ReadBool(const IniFile& ini, std::string_view section, std::string_view key, bool def) {
    std::int32_t value = 0;
    const auto text = ini.Value(section, key);
    // Any nonzero integer counts as true. Text that is not an integer, such as "yes", gives def,
    // not false.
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

// Turns a 1-based index into an array slot, so 1 gives 0 and 20 gives 19; 0 or 21 throws.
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

// Negative ports show "D2XX"; any other gives e.g. "COM: 3".
std::string AdapterLinkText(int comPort) {
    return UsesD2xxDriver(comPort) ? "D2XX" : Format("COM: %d", comPort);
}

bool TryReadConfigFloat(std::string_view text, char regionalSeparator, double& value) {
    std::string t(text);
    char separator = regionalSeparator;
    // Whichever separator the text contains wins, and a comma is checked first. For example, with
    // a regional '.' the text "3,5" becomes "3.5" before parsing.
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
    // A separator is added only when the folder is not empty and does not already end in the
    // native one or '/'. An empty folder stays empty, so names resolved against it stay relative.
    if (!programFolder_.empty() && programFolder_.back() != kNativeSeparator &&
        programFolder_.back() != '/')
        programFolder_ += kNativeSeparator;
    // An environment without a day source falls back to Now, so Day keys always have a default.
    if (!environment_.today) environment_.today = [] { return Now(); };
    SetConfigurationFile(fileName);
}

void Configuration::SetConfigurationFile(const fs::path& fileName) {
    // Loading overwrites every field and button, discarding changes made in memory since the last
    // load.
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

std::optional<int> Configuration::TimeZoneInForce() const {
    if (!TimeZoneFromIni || ExplicitTimeZone == kNoExplicitTimeZone) return std::nullopt;
    return ExplicitTimeZone;
}

void Configuration::RememberFirmwareFile(const std::string& file) {
    // With Atx {a,b,c,d,e}, remembering c gives {c,a,b,d,e}, and remembering f gives {f,a,b,c,d},
    // because the list is cut to kHistoryLength (5).
    std::erase(Atx, file);
    Atx.insert(Atx.begin(), file);
    if (Atx.size() > static_cast<std::size_t>(kHistoryLength)) Atx.resize(kHistoryLength);
}

void Configuration::Load() {
    loadWarnings_.clear();
    IniFile ini;
    try {
        // If loading throws, ini stays as it was default-constructed, so every read below falls
        // back to its default.
        ini = IniFile::Load(configurationFile_);
    } catch (const std::exception& e) {
        // An unreadable file is treated like a missing one, but said aloud:
        // saving over it later would lose whatever it holds.
        loadWarnings_.push_back(std::string(e.what()) + "; every setting has its default");
    }
    // The key order of ConfigKeys() matters: a Bool key flagged orWithEarlierKey ORs with the
    // value an earlier key already stored.
    LoadButtonsAndHistory(ini);
    for (const ConfigKey& key : ConfigKeys()) LoadKey(ini, key);
}

void Configuration::LoadButtonsAndHistory(const IniFile& ini) {
    // Only real entries make it into the lists; a key still holding its
    // placeholder does not count, so later keys move up.
    Atx.clear();
    Btx.clear();
    // A and B keys are read in turn for each number. With A1=DEFAULT1 and A2=x.hex, Atx ends up as
    // {x.hex}.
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
        // A missing NAME key gives the button's number as text, e.g. "7".
        name = ini.ReadString(kButtons, Numbered("NAME", i), std::to_string(i));
        order = ini.ReadString(kButtons, Numbered("ORDER", i), kDefaultOrders[ButtonSlot(i)]);
        if (order == kSpaceStandIn) {
            name = kSpaceButtonName;
            order = " ";
        }
    }
}

void Configuration::LoadKey(const IniFile& ini, const ConfigKey& key) {
    const std::string_view section = key.section, name = key.key;
    switch (key.kind) {
        case KeyKind::Bool: {
            const bool value = ReadBool(ini, section, name, std::get<bool>(key.defaultValue));
            bool& field = this->*std::get<bool Configuration::*>(key.field);
            // When flagged, the value read is ORed with what the field already holds, so either of
            // the two keys being nonzero switches the field on.
            field = key.orWithEarlierKey ? field || value : value;
            break;
        }
        case KeyKind::Int:
            this->*std::get<int Configuration::*>(key.field) =
                ReadInt(ini, section, name, std::get<int>(key.defaultValue));
            break;
        case KeyKind::Word:
            // The cast keeps the low 16 bits: 65537 reads as 1 and -1 as 65535.
            this->*std::get<std::uint16_t Configuration::*>(key.field) = static_cast<std::uint16_t>(
                ReadInt(ini, section, name, std::get<int>(key.defaultValue)));
            break;
        case KeyKind::Float:
            this->*std::get<double Configuration::*>(key.field) =
                ReadFloat(ini, section, name, std::get<double>(key.defaultValue));
            break;
        case KeyKind::Text:
            this->*std::get<std::string Configuration::*>(key.field) =
                ini.ReadString(section, name, std::get<std::string_view>(key.defaultValue));
            break;
        case KeyKind::List: {
            std::vector<std::string>& list =
                this->*std::get<std::vector<std::string> Configuration::*>(key.field);
            list.clear();
            SplitText(ini.ReadString(section, name, std::get<std::string_view>(key.defaultValue)),
                      ";", list, false);
            break;
        }
        case KeyKind::Path:
        case KeyKind::ProgramFile: {
            std::string path =
                ReadPath(ini, section, name, std::get<std::string_view>(key.defaultValue));
            // Only ProgramFile keys get the program folder put in front of relative names; Path
            // keys stay as written.
            if (key.kind == KeyKind::ProgramFile) path = ResolveInProgramFolder(path);
            this->*std::get<std::string Configuration::*>(key.field) = std::move(path);
            break;
        }
        case KeyKind::Day: {
            // The default is day 1 of the previous month, truncated to a whole day number; the
            // file holds that number as an integer.
            const DateTime def = FirstDayOfPreviousMonth(environment_.today());
            this->*std::get<double Configuration::*>(key.field) =
                ReadInt(ini, section, name, static_cast<int>(Trunc(def)));
            break;
        }
    }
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
    // The warning quotes the rejected text, and the field takes the default value parsed from its
    // own text form.
    loadWarnings_.push_back("[" + std::string(section) + "] " + std::string(key) + " = \"" + text +
                            "\" is not a number; the default " + FloatToStr(value) + " is used");
    return value;
}

std::string Configuration::ResolveInProgramFolder(const std::string& name) const {
    // An empty name is not full, so it resolves to the program folder itself.
    return IsFullPath(name) ? name : programFolder_ + name;
}

std::string Configuration::RelativeToProgramFolder(const std::string& path) const {
    if (!IsFullPath(path)) return FileSeparators(path);
    fs::path folder = fs::path(programFolder_).lexically_normal();
    // A folder with a trailing separator normalises to an empty last element; dropping it lets
    // lexically_relative compare folder names only.
    if (!folder.has_filename()) folder = folder.parent_path();
    // For example, folder "/opt/vizmo/" and "/opt/vizmo/fw/a.hex" give "fw\a.hex", while
    // "/opt/other/a.hex" gives "../other/a.hex" and keeps its full name.
    const fs::path relative = fs::path(path).lexically_normal().lexically_relative(folder);
    // A file outside the program folder keeps its full name: a "..\" path
    // would break as soon as the program is installed elsewhere.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return path;
    // Full paths returned above keep this system's separators; only relative ones are converted to
    // backslashes.
    return FileSeparators(relative.string());
}

void Configuration::SaveKey(IniFile& ini, const ConfigKey& key) const {
    // The name written comes from WrittenName, which is not necessarily the name the key is read
    // under.
    const std::string_view section = key.section, name = key.WrittenName();
    switch (key.kind) {
        case KeyKind::Bool:
            WriteBool(ini, section, name, this->*std::get<bool Configuration::*>(key.field));
            return;
        case KeyKind::Int:
            WriteInt(ini, section, name, this->*std::get<int Configuration::*>(key.field));
            return;
        case KeyKind::Word:
            WriteInt(ini, section, name,
                     this->*std::get<std::uint16_t Configuration::*>(key.field));
            return;
        case KeyKind::Text:
            ini.WriteString(section, name,
                            this->*std::get<std::string Configuration::*>(key.field));
            return;
        case KeyKind::Path:
        case KeyKind::ProgramFile:
            ini.WriteString(
                section, name,
                RelativeToProgramFolder(this->*std::get<std::string Configuration::*>(key.field)));
            return;
        case KeyKind::Day:
            // Only the whole day is written; any time of day in the field is dropped.
            WriteInt(ini, section, name,
                     Trunc(this->*std::get<double Configuration::*>(key.field)));
            return;
        case KeyKind::Float:
        case KeyKind::List:
            break;
    }
    // Float and List keys have no writer, so marking one as saved makes every SaveIni throw here
    // before the file is saved.
    throw std::logic_error("[" + std::string(section) + "] " + std::string(name) +
                           " is a kind of key that is never written");
}

void Configuration::SaveIni() {
    // Start from the file as it is now, like a profile write does, so keys
    // edited by hand while the program runs survive the save.
    IniFile ini = IniFile::Load(configurationFile_);

    for (const ConfigKey& key : ConfigKeys())
        if (key.saved) SaveKey(ini, key);

    // Loading moved the entries up past placeholder keys, so a real entry left
    // in a key past the end of the list would come back as a second copy at
    // the next load; such keys go back to their placeholder. Keys that are
    // absent or already hold a placeholder stay as they are.
    for (int i = 1; i <= kHistoryLength; ++i) {
        const auto slot = static_cast<std::size_t>(i - 1);
        for (auto [prefix, list] : {std::pair{"A", &Atx}, std::pair{"B", &Btx}}) {
            const std::string key = Numbered(prefix, i);
            // For example, if Atx holds 2 entries and the file has A3=old.hex, A3 goes back to
            // DEFAULT3; an absent A4 stays absent.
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
