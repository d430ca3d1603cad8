#include "cli/SettingOptions.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "app/Configuration.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Rounding.h"
#include "base/Strings.h"

namespace vizmo::cli {

namespace {

// The window's mode list; MODE counts its entries from 1.
constexpr std::array<std::string_view, 6> kModeNames = {"Basic",     "Meteo",      "Smart",
                                                        "Intensive", "Experiment", "Hour"};

[[noreturn]] void Bad(std::string_view name, std::string_view expected, std::string_view value) {
    throw UsageError("option '--" + std::string(name) + "' expects " + std::string(expected) +
                     ", not '" + std::string(value) + "'");
}

bool ParseBool(std::string_view name, std::string_view text) {
    for (std::string_view yes : {"1", "true", "yes", "on"})
        if (SameText(text, yes)) return true;
    for (std::string_view no : {"0", "false", "no", "off"})
        if (SameText(text, no)) return false;
    Bad(name, "0 or 1", text);
}

int ParseInt(std::string_view name, std::string_view text, int low, int high) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        Bad(name, "a whole number from " + std::to_string(low) + " to " + std::to_string(high),
            text);
    return value;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string DateText(DateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

SettingOption TextSetting(std::string name, std::string group, std::string keys,
                          std::string valueHint, std::string help,
                          std::string Configuration::*field) {
    return {std::move(name),
            std::move(group),
            std::move(keys),
            std::move(valueHint),
            std::move(help),
            [field](const Configuration& ini) { return Quoted(ini.*field); },
            [field](Configuration& ini, std::string_view v) { ini.*field = std::string(v); }};
}

SettingOption BoolSetting(std::string name, std::string group, std::string keys, std::string help,
                          bool Configuration::*field) {
    return {
        name,
        std::move(group),
        std::move(keys),
        "0|1",
        std::move(help),
        [field](const Configuration& ini) { return std::string(ini.*field ? "1" : "0"); },
        [field, name](Configuration& ini, std::string_view v) { ini.*field = ParseBool(name, v); }};
}

SettingOption IntSetting(std::string name, std::string group, std::string keys, std::string help,
                         int Configuration::*field, int low = std::numeric_limits<int>::min(),
                         int high = std::numeric_limits<int>::max()) {
    return {name,
            std::move(group),
            std::move(keys),
            "N",
            std::move(help),
            [field](const Configuration& ini) { return IntToStr(ini.*field); },
            [field, name, low, high](Configuration& ini, std::string_view v) {
                ini.*field = ParseInt(name, v, low, high);
            }};
}

std::vector<SettingOption> BuildSettingOptions() {
    const std::string folders = "Folders";
    const std::string formats = "Formats";
    const std::string markers = "Missing-value markers";
    const std::string micro = "Micrometres (dendrometers)";
    const std::string modes = "Modes";
    const std::string download = "Download and bookmark";
    const std::string clock = "Clock";
    const std::string adapter = "Adapter";

    std::vector<SettingOption> all;
    all.push_back(TextSetting("save-folder", folders, "[OPTIONS] SAVEFOLDER", "DIR",
                              "folder for data files (relative to the program folder)",
                              &Configuration::SaveFolder));
    all.push_back(TextSetting("log-folder", folders, "[OPTIONS] LOGFOLDER", "DIR", "log folder",
                              &Configuration::LogFolder));

    all.push_back(TextSetting("datetime-format", formats, "[OPTIONS] DATETIMEFORMAT", "PATTERN",
                              "date-time format of data files", &Configuration::DateTimeFormat));
    all.push_back(TextSetting("vadlec-datetime-format", formats, "[OPTIONS] DateTimeExperiment",
                              "PATTERN", "date-time format of Vadlec-mode data",
                              &Configuration::DateTimeFormatVadlec));
    all.push_back({"float-separator", formats, "[OPTIONS] FLOATSEPARATOR", "CHAR",
                   "decimal separator of data files",
                   [](const Configuration& ini) { return Quoted(ini.FloatSeparator); },
                   [](Configuration& ini, std::string_view v) {
                       if (v.size() != 1) Bad("float-separator", "a single character", v);
                       ini.FloatSeparator = std::string(v);
                   }});
    all.push_back(TextSetting("file-mask", formats, "[OPTIONS] FileMask", "MASK",
                              "data file name mask", &Configuration::FileMask));

    all.push_back(IntSetting("tmp-nan", markers, "[PRODUCTION] TMPNan",
                             "marker for a missing temperature", &Configuration::TmpNan));
    all.push_back(IntSetting("hum-nan", markers, "[PRODUCTION] HumNan",
                             "marker for a missing moisture value", &Configuration::HumNan));
    all.push_back(IntSetting("mvc-nan", markers, "[PRODUCTION] MvcNan",
                             "marker for a missing volumetric moisture", &Configuration::MvcNan));
    all.push_back({"fead", markers, "[PRODUCTION] FEAD", "N",
                   "number shown instead of a dendrometer reading of 4095",
                   [](const Configuration& ini) { return IntToStr(ini.FEAD); },
                   [](Configuration& ini, std::string_view v) {
                       ini.FEAD = static_cast<std::uint16_t>(ParseInt("fead", v, 0, 65535));
                   }});

    all.push_back(BoolSetting("show-micro", micro, "[OPTIONS] SHOWMICRO",
                              "show micrometres for dendrometers", &Configuration::ShowMicro));
    all.push_back({"micro-slope", micro, "[OPTIONS] MICROSLOPE", "NUMBER",
                   "slope of the micrometre conversion",
                   [](const Configuration& ini) { return FloatToStr(ini.MicroSlope, '.'); },
                   [](Configuration& ini, std::string_view v) {
                       double value = 0;
                       if (!TryReadConfigFloat(v, '.', value)) Bad("micro-slope", "a number", v);
                       ini.MicroSlope = value;
                   }});
    all.push_back(IntSetting("micro-inter", micro, "[OPTIONS] MICROCROSS",
                             "intercept of the micrometre conversion", &Configuration::MicroInter));

    all.push_back({"mode", modes, "[OPTIONS] MODE", "1-6|NAME",
                   "measuring mode to set: Basic, Meteo, Smart, Intensive, Experiment, Hour",
                   [](const Configuration& ini) {
                       const bool listed = ini.Mode >= 1 && ini.Mode <= int(kModeNames.size());
                       return IntToStr(ini.Mode) + " (" +
                              (listed ? std::string(kModeNames[std::size_t(ini.Mode - 1)])
                                      : std::string("not in the mode list")) +
                              ")";
                   },
                   [](Configuration& ini, std::string_view v) {
                       for (std::size_t i = 0; i < kModeNames.size(); ++i)
                           if (SameText(v, kModeNames[i])) {
                               ini.Mode = int(i) + 1;
                               return;
                           }
                       ini.Mode = ParseInt("mode", v, 1, int(kModeNames.size()));
                   }});
    all.push_back(BoolSetting("change-mode", modes, "[OPTIONS] SETMETEO",
                              "change the logger's measuring mode", &Configuration::ChangeMode));
    all.push_back(BoolSetting("safe-mode", modes, "[OPTIONS] SAFEMODE, [PRODUCTION] SAFEMODE",
                              "recovery mode", &Configuration::SafeMode));
    all.push_back(
        BoolSetting("e-mode", modes, "[OPTIONS] EMODE", "E. mode", &Configuration::EMode));
    all.push_back(BoolSetting("dead-dev-mode", modes, "[OPTIONS] DeadDevMode",
                              "treat a silent logger as dead", &Configuration::DeadDevMode));
    all.push_back(BoolSetting("experiment-vadlec", modes, "[OPTIONS] ExperimentVadlec",
                              "offer and select the Experiment-Vadlec mode",
                              &Configuration::ExperimentVadlec));
    all.push_back(BoolSetting("led-off", modes, "[OPTIONS] LedDiodeOff",
                              "switch the logger's LED off", &Configuration::LedDiodeOff));
    all.push_back(BoolSetting("check-overflow", modes, "[PRODUCTION] CheckOverFlow",
                              "check the memory for an overflow", &Configuration::CheckOverFlow));
    all.push_back(BoolSetting("jump-over-ffff", modes, "[PRODUCTION] JumpOverFFFF",
                              "jump over FFFF", &Configuration::JumpOverFFFF));

    all.push_back(BoolSetting("read-data", download, "[OPTIONS] READDATA",
                              "download the logger's data", &Configuration::ReadData));
    all.push_back({"read-from", download, "[OPTIONS] ReadAll, BOOKMARK, ReadFromDate",
                   "all|bookmark|date", "where a download starts",
                   [](const Configuration& ini) {
                       if (ini.ReadAll) return std::string("all");
                       if (ini.ReadFromBookMark) return std::string("bookmark");
                       return std::string(ini.ReadFromDate ? "date" : "all");
                   },
                   [](Configuration& ini, std::string_view v) {
                       const bool all = SameText(v, "all"), bookmark = SameText(v, "bookmark"),
                                  date = SameText(v, "date");
                       if (!all && !bookmark && !date) Bad("read-from", "all, bookmark or date", v);
                       ini.ReadAll = all;
                       ini.ReadFromBookMark = bookmark;
                       ini.ReadFromDate = date;
                   }});
    all.push_back({"read-date", download, "[OPTIONS] ReadDate", "YYYY-MM-DD",
                   "first day a download from a date reads",
                   [](const Configuration& ini) { return DateText(ini.ReadDate); },
                   [](Configuration& ini, std::string_view v) {
                       int y = 0, m = 0, d = 0;
                       char end = 0;
                       const std::string text(v);
                       DateTime date = 0;
                       if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 ||
                           !TryEncodeDate(y, m, d, date))
                           Bad("read-date", "a date as YYYY-MM-DD", v);
                       ini.ReadDate = date;
                   }});
    all.push_back(BoolSetting("create-bookmark", download, "[OPTIONS] CreateBookMark",
                              "set a bookmark after a download", &Configuration::CreateBookMark));

    all.push_back(BoolSetting("set-time", clock, "[OPTIONS] SetTimeSetup", "set the logger's clock",
                              &Configuration::SetTimeSetup));
    all.push_back({"time-zone", clock, "[OPTIONS] TimezoneFromIni, ExplicitTimeZone",
                   "computer|HOURS", "time zone for the logger's clock",
                   [](const Configuration& ini) {
                       return ini.TimeZoneFromIni ? IntToStr(ini.ExplicitTimeZone)
                                                  : std::string("computer");
                   },
                   [](Configuration& ini, std::string_view v) {
                       if (SameText(v, "computer")) {
                           ini.TimeZoneFromIni = false;
                           return;
                       }
                       ini.ExplicitTimeZone = ParseInt("time-zone", v, -12, 14);
                       ini.TimeZoneFromIni = true;
                   }});
    all.push_back(TextSetting("clock-format", clock, "[PRODUCTION] TIMEFORMAT", "PATTERN",
                              "format of the clock-setting command", &Configuration::TimeFormat));

    all.push_back({"com-port", adapter, "[OPTIONS] COMPORT", "d2xx|N",
                   "adapter link: the D2XX driver or the COM port N (0 included)",
                   [](const Configuration& ini) {
                       return IntToStr(ini.ComPort) + " (" + AdapterLinkText(ini.ComPort) + ")";
                   },
                   [](Configuration& ini, std::string_view v) {
                       ini.ComPort =
                           SameText(v, "d2xx")
                               ? -1
                               : ParseInt("com-port", v, -1, std::numeric_limits<int>::max());
                   }});
    return all;
}

}  // namespace

const std::vector<SettingOption>& SettingOptions() {
    static const std::vector<SettingOption> all = BuildSettingOptions();
    return all;
}

const SettingOption* FindSettingOption(std::string_view name) {
    for (const SettingOption& option : SettingOptions())
        if (option.name == name) return &option;
    return nullptr;
}

void ApplyOverrides(Configuration& ini, const std::vector<SettingOverride>& overrides) {
    for (const SettingOverride& o : overrides) {
        const SettingOption* option = FindSettingOption(o.name);
        if (!option) throw UsageError("unknown option '--" + o.name + "'");
        option->apply(ini, o.value);
    }
}

}  // namespace vizmo::cli
