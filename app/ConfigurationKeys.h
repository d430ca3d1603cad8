#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/Configuration.h"
#include "worker/WorkerSettings.h"

namespace vizmo {

class DataStore;

// How a key's text is read and written.
enum class KeyKind {
    Bool,         // "1" or "0"; any non-zero integer reads as true
    Int,          // decimal (or "$" hexadecimal) integer
    Word,         // an Int kept in 16 bits
    Float,        // "." or "," as separator, whatever the computer's; never written
    Text,         // as stored
    List,         // texts separated by ";"; never written
    Path,         // "\" in the file, this system's separator in memory; written
                  // relative to the program folder
    ProgramFile,  // a Path that is also taken inside the program folder when read
    Day,          // whole days since 30 December 1899
};

// The default of ReadDate, which depends on the day the file is read: the
// first day of the previous month.
struct FirstDayOfPreviousMonthDefault {};

using KeyDefault =
    std::variant<bool, int, double, std::string_view, FirstDayOfPreviousMonthDefault>;
using KeyField =
    std::variant<bool Configuration::*, int Configuration::*, std::uint16_t Configuration::*,
                 double Configuration::*, std::string Configuration::*,
                 std::vector<std::string> Configuration::*>;

// A command-line option that overrides the key for one run. A composite
// option (one choice spread over several keys) names itself on each of its
// keys; the key that carries the help text is the option's main key.
struct KeyOption {
    std::string_view name;  // without its dashes: "save-folder"
    std::string_view hint;  // the value's form in help: "DIR"; empty: by kind
    std::string_view help;
};

// One key of the configuration file: where it lives, how it is read, its
// default, whether SaveIni writes it, the field it fills and what else is fed
// from it.
struct ConfigKey {
    std::string_view section;
    std::string_view key;
    KeyKind kind = KeyKind::Text;
    KeyDefault defaultValue;
    KeyField field;
    bool saved = false;
    // The spelling a save gives the key when the file lacks it, where that is
    // not the spelling it is read by (names are matched in any letter case).
    std::string_view writtenAs;
    // A second key for the same field: either of them switches it on.
    bool orWithEarlierKey = false;
    // Never shown or logged, only whether it is set.
    bool secret = false;
    KeyOption option;
    // The worker's setting that takes the value as it is, when there is one.
    std::function<void(const Configuration&, WorkerSettings&)> toWorker;
    // The data store's setting that takes the value as it is, when there is one.
    std::function<void(const Configuration&, DataStore&)> toDataStore;

    std::string_view WrittenName() const { return writtenAs.empty() ? key : writtenAs; }
};

// Every plain key of the file (HISTORY and BUTTONS' numbered keys have rules
// of their own), in the order SaveIni writes them: the sections in the order
// a new file gets them, within a section the saved keys in the order a new
// file lists them, then the keys that are only read. Loading follows the same
// order, which is also the order of its warnings.
const std::vector<ConfigKey>& ConfigKeys();

// The keys that carry the option `name`, its main key first; empty when no
// key does.
std::vector<const ConfigKey*> KeysOfOption(std::string_view name);

// The worker settings and data store settings that take a key's value as it
// is. What the window derives from several keys (the mode list, the read
// choice, the time zone) is left to the caller.
void CopyToWorkerSettings(const Configuration& ini, WorkerSettings& settings);
void CopyToDataStore(const Configuration& ini, DataStore& data);

// ExplicitTimeZone's default: no zone was ever entered.
inline constexpr int kNoExplicitTimeZone = -255;

}  // namespace vizmo
