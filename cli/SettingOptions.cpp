/*
 * Builds the table of command-line setting options from the configuration keys and the layout
 * below, and applies command-line overrides to a Configuration. Each option takes its name, keys
 * text, hint and help from the keys that name it. Its show and apply functions come from a custom
 * form where one exists, otherwise from its main key's kind, reading and writing the field through
 * a member pointer. The table is built on the first call of SettingOptions and throws
 * std::logic_error when a key's option has no place in the layout. ApplyOverrides looks each
 * override up by name and calls its apply.
 */
#include "cli/SettingOptions.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "app/Configuration.h"
#include "app/ConfigurationKeys.h"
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

// Always throws; for example, name "safe-mode", expected "0 or 1", value "maybe" gives "option
// '--safe-mode' expects 0 or 1, not 'maybe'".
[[noreturn]] void Bad(std::string_view name, std::string_view expected, std::string_view value) {
    throw UsageError("option '--" + std::string(name) + "' expects " + std::string(expected) +
                     ", not '" + std::string(value) + "'");
}

// The text is compared with SameText against the four yes and four no words; anything else ends in
// Bad.
bool ParseBool(std::string_view name, std::string_view text) {
    for (std::string_view yes : {"1", "true", "yes", "on"})
        if (SameText(text, yes)) return true;
    for (std::string_view no : {"0", "false", "no", "off"})
        if (SameText(text, no)) return false;
    Bad(name, "0 or 1", text);
}

// Both bounds are inclusive: with low 1 and high 6, "6" passes and "7" throws "a whole number from
// 1 to 6". Text that TryStrToInt cannot read throws the same message.
int ParseInt(std::string_view name, std::string_view text, int low, int high) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        Bad(name, "a whole number from " + std::to_string(low) + " to " + std::to_string(high),
            text);
    return value;
}

// Text values are shown in quotes, so an empty value or one with spaces can still be seen.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// "[OPTIONS] ReadAll, BOOKMARK, [PRODUCTION] SAFEMODE": where the file keeps
// an option's value.
std::string KeysText(const std::vector<const ConfigKey*>& keys) {
    std::string text;
    std::string_view section;
    for (const ConfigKey* key : keys) {
        if (!text.empty()) text += ", ";
        // A heading is written whenever a key's section differs from the previous key's, so the
        // keys must come grouped by section to get one heading per section.
        if (key->section != section) {
            section = key->section;
            text += "[" + std::string(section) + "] ";
        }
        text += key->key;
    }
    return text;
}

// Linear search; the first option with the name wins, and null means none.
const SettingOption* FindIn(const std::vector<SettingOption>& options, std::string_view name) {
    for (const SettingOption& option : options)
        if (option.name == name) return &option;
    return nullptr;
}

// Zero-padded four-two-two digits, the same form the Day apply reads back.
std::string DateText(DateTime date) {
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

using Show = std::function<std::string(const Configuration&)>;
using Apply = std::function<void(Configuration&, std::string_view)>;

// How the command line shows and takes a value of each kind of key.
std::string KindHint(KeyKind kind) {
    // Text keys fall into the default and get "VALUE".
    switch (kind) {
        case KeyKind::Bool:
            return "0|1";
        case KeyKind::Int:
        case KeyKind::Word:
            return "N";
        case KeyKind::Float:
            return "NUMBER";
        case KeyKind::Day:
            return "YYYY-MM-DD";
        default:
            return "VALUE";
    }
}

// The field variant must hold the member pointer of the type the kind names; otherwise std::get
// throws std::bad_variant_access. Float and Day both use double members and differ only in how
// they are shown. A kind without a form throws std::logic_error.
Show KindShow(const ConfigKey& key) {
    const KeyField field = key.field;
    switch (key.kind) {
        case KeyKind::Bool:
            return [f = std::get<bool Configuration::*>(field)](const Configuration& ini) {
                return std::string(ini.*f ? "1" : "0");
            };
        case KeyKind::Int:
            return [f = std::get<int Configuration::*>(field)](const Configuration& ini) {
                return IntToStr(ini.*f);
            };
        case KeyKind::Word:
            return [f = std::get<std::uint16_t Configuration::*>(field)](const Configuration& ini) {
                return IntToStr(ini.*f);
            };
        case KeyKind::Float:
            return [f = std::get<double Configuration::*>(field)](const Configuration& ini) {
                return FloatToStr(ini.*f, '.');
            };
        case KeyKind::Text:
            return [f = std::get<std::string Configuration::*>(field)](const Configuration& ini) {
                return Quoted(ini.*f);
            };
        case KeyKind::Day:
            return [f = std::get<double Configuration::*>(field)](const Configuration& ini) {
                return DateText(ini.*f);
            };
        default:
            throw std::logic_error("no command-line form for [" + std::string(key.section) + "] " +
                                   std::string(key.key));
    }
}

// The option name is copied into an owned string because the lambdas keep it for their error
// messages.
Apply KindApply(const ConfigKey& key) {
    const std::string name(key.option.name);
    const KeyField field = key.field;
    switch (key.kind) {
        case KeyKind::Bool:
            return [name, f = std::get<bool Configuration::*>(field)](
                       Configuration& ini, std::string_view v) { ini.*f = ParseBool(name, v); };
        case KeyKind::Int:
            return [name, f = std::get<int Configuration::*>(field)](Configuration& ini,
                                                                     std::string_view v) {
                ini.*f = ParseInt(name, v, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max());
            };
        case KeyKind::Word:
            return [name, f = std::get<std::uint16_t Configuration::*>(field)](Configuration& ini,
                                                                               std::string_view v) {
                // The range 0 to 65535 keeps the cast to uint16_t lossless.
                ini.*f = static_cast<std::uint16_t>(ParseInt(name, v, 0, 65535));
            };
        case KeyKind::Float:
            return [name, f = std::get<double Configuration::*>(field)](Configuration& ini,
                                                                        std::string_view v) {
                double value = 0;
                if (!TryReadConfigFloat(v, '.', value)) Bad(name, "a number", v);
                ini.*f = value;
            };
        case KeyKind::Text:
            // Any text is taken unchecked, so no name is captured for an error.
            return [f = std::get<std::string Configuration::*>(field)](
                       Configuration& ini, std::string_view v) { ini.*f = std::string(v); };
        case KeyKind::Day:
            return [name, f = std::get<double Configuration::*>(field)](Configuration& ini,
                                                                        std::string_view v) {
                int y = 0, m = 0, d = 0;
                char end = 0;
                const std::string text(v);
                DateTime date = 0;
                // The trailing %c makes sscanf return 4 when anything follows the day, so such a
                // value is rejected. TryEncodeDate also refuses days that do not exist, such as
                // month 13.
                if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3 ||
                    !TryEncodeDate(y, m, d, date))
                    Bad(name, "a date as YYYY-MM-DD", v);
                ini.*f = date;
            };
        default:
            throw std::logic_error("no command-line form for [" + std::string(key.section) + "] " +
                                   std::string(key.key));
    }
}

// Options whose values are words of their own, or one choice over several
// keys, rather than the plain value of one key.
struct CustomForm {
    std::string_view name;
    Show show;  // empty: shown as the key's kind shows it
    // Every custom form sets apply; show may be left empty.
    Apply apply;
};

// Built anew on each call; BuildOption moves the functions out of this fresh copy.
std::vector<CustomForm> CustomForms() {
    return {
        {"float-separator", nullptr,
         [](Configuration& ini, std::string_view v) {
             // Exactly one character; show is left empty, so the key's kind shows it.
             if (v.size() != 1) Bad("float-separator", "a single character", v);
             ini.FloatSeparator = std::string(v);
         }},
        {"mode",
         [](const Configuration& ini) {
             // Mode 3 shows "3 (Smart)"; mode 9 shows "9 (not in the mode list)".
             const bool listed = ini.Mode >= 1 && ini.Mode <= int(kModeNames.size());
             return IntToStr(ini.Mode) + " (" +
                    (listed ? std::string(kModeNames[std::size_t(ini.Mode - 1)])
                            : std::string("not in the mode list")) +
                    ")";
         },
         [](Configuration& ini, std::string_view v) {
             // A mode name is tried first, then a number from 1 to 6. For example, "Intensive" and
             // "4" both set Mode to 4.
             for (std::size_t i = 0; i < kModeNames.size(); ++i)
                 if (SameText(v, kModeNames[i])) {
                     ini.Mode = int(i) + 1;
                     return;
                 }
             ini.Mode = ParseInt("mode", v, 1, int(kModeNames.size()));
         }},
        {"read-from",
         [](const Configuration& ini) {
             // ReadAll wins over the bookmark, the bookmark over the date. With none of the three
             // set, "all" is shown.
             if (ini.ReadAll) return std::string("all");
             if (ini.ReadFromBookMark) return std::string("bookmark");
             return std::string(ini.ReadFromDate ? "date" : "all");
         },
         [](Configuration& ini, std::string_view v) {
             // Sets exactly one of the three flags and clears the other two.
             const bool all = SameText(v, "all"), bookmark = SameText(v, "bookmark"),
                        date = SameText(v, "date");
             if (!all && !bookmark && !date) Bad("read-from", "all, bookmark or date", v);
             ini.ReadAll = all;
             ini.ReadFromBookMark = bookmark;
             ini.ReadFromDate = date;
         }},
        {"time-zone",
         [](const Configuration& ini) {
             // The zone a session would use; beside it what the keys hold
             // when they could be read as another (a zone chosen but never
             // entered, a zone entered but not chosen).
             const std::optional<int> zone = ini.TimeZoneInForce();
             if (zone) return IntToStr(*zone);
             std::string shown = "computer";
             if (ini.TimeZoneFromIni || ini.ExplicitTimeZone != kNoExplicitTimeZone)
                 shown += Format(" (TimezoneFromIni=%d, ExplicitTimeZone=%d)",
                                 ini.TimeZoneFromIni ? 1 : 0, ini.ExplicitTimeZone);
             return shown;
         },
         [](Configuration& ini, std::string_view v) {
             // "computer" clears only TimeZoneFromIni and leaves ExplicitTimeZone, which show may
             // then print in brackets.
             if (SameText(v, "computer")) {
                 ini.TimeZoneFromIni = false;
                 return;
             }
             // Accepts -12 to 14 and selects the explicit zone at the same time.
             ini.ExplicitTimeZone = ParseInt("time-zone", v, -12, 14);
             ini.TimeZoneFromIni = true;
         }},
        {"com-port",
         [](const Configuration& ini) {
             return IntToStr(ini.ComPort) + " (" + AdapterLinkText(ini.ComPort) + ")";
         },
         [](Configuration& ini, std::string_view v) {
             // "d2xx" is the same as giving -1.
             ini.ComPort = SameText(v, "d2xx")
                               ? -1
                               : ParseInt("com-port", v, -1, std::numeric_limits<int>::max());
         }},
    };
}

// The headings of help and "config show", and the order of the options
// under them. What each option is comes from the configuration's keys.
struct OptionGroup {
    std::string_view title;
    std::vector<std::string_view> options;
};

// Built once; the order here is the order of help and "config show".
const std::vector<OptionGroup>& OptionLayout() {
    static const std::vector<OptionGroup> layout = {
        {"Folders", {"save-folder", "log-folder"}},
        {"Formats", {"datetime-format", "vadlec-datetime-format", "float-separator", "file-mask"}},
        {"Missing-value markers", {"tmp-nan", "hum-nan", "mvc-nan", "fead"}},
        {"Micrometres (dendrometers)", {"show-micro", "micro-slope", "micro-inter"}},
        {"Modes",
         {"mode", "change-mode", "safe-mode", "e-mode", "dead-dev-mode", "experiment-vadlec",
          "led-off", "check-overflow", "jump-over-ffff"}},
        {"Download and bookmark", {"read-data", "read-from", "read-date", "create-bookmark"}},
        {"Clock", {"set-time", "time-zone", "clock-format"}},
        {"Adapter", {"com-port"}},
    };
    return layout;
}

// The first key of an option is its main key, which gives the kind, hint and help. An option
// without a key or without help is a std::logic_error. A custom form replaces only the functions
// it sets; KindShow and KindApply fill the rest from the main key.
SettingOption BuildOption(std::string_view group, std::string_view name) {
    const std::vector<const ConfigKey*> keys = KeysOfOption(name);
    if (keys.empty() || keys.front()->option.help.empty())
        throw std::logic_error("no configuration key carries the option '" + std::string(name) +
                               "'");
    const ConfigKey& main = *keys.front();
    SettingOption option{
        std::string(name),
        std::string(group),
        KeysText(keys),
        main.option.hint.empty() ? KindHint(main.kind) : std::string(main.option.hint),
        std::string(main.option.help),
        nullptr,
        nullptr};
    // The loop does not stop at a match, so a later form with the same name would win.
    for (CustomForm& custom : CustomForms())
        if (custom.name == name) {
            option.show = std::move(custom.show);
            option.apply = std::move(custom.apply);
        }
    if (!option.show) option.show = KindShow(main);
    if (!option.apply) option.apply = KindApply(main);
    return option;
}

std::vector<SettingOption> BuildSettingOptions() {
    std::vector<SettingOption> all;
    for (const OptionGroup& group : OptionLayout())
        for (std::string_view name : group.options) all.push_back(BuildOption(group.title, name));
    // An option given to a key but left out of the layout would be silently
    // missing from the command line.
    for (const ConfigKey& key : ConfigKeys()) {
        if (key.option.name.empty() || key.secret) continue;
        if (!FindIn(all, key.option.name))
            throw std::logic_error("the option '" + std::string(key.option.name) +
                                   "' has no place in the command line's layout");
    }
    return all;
}

}  // namespace

const std::vector<SettingOption>& SettingOptions() {
    // If the build throws, the static stays uninitialised and the next call tries again.
    static const std::vector<SettingOption> all = BuildSettingOptions();
    return all;
}

const SettingOption* FindSettingOption(std::string_view name) {
    return FindIn(SettingOptions(), name);
}

// Overrides are applied one by one. An unknown or bad one throws after the earlier ones have
// already changed `ini`.
void ApplyOverrides(Configuration& ini, const std::vector<SettingOverride>& overrides) {
    for (const SettingOverride& o : overrides) {
        const SettingOption* option = FindSettingOption(o.name);
        if (!option) throw UsageError("unknown option '--" + o.name + "'");
        option->apply(ini, o.value);
    }
}

}  // namespace vizmo::cli
