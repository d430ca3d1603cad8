/*
 * Turns scenario text into devices on a Bus. LoadScenario resolves a name to built-in text or to a
 * file's contents and hands it to LoadScenarioText, which resets the bus and reads key=value lines
 * in order. adapter= and device= add a device and make it current; every other key goes through
 * ApplyDeviceSetting to that current device. ApplyDeviceSetting handles the bus-level keys itself,
 * ApplyAdapterSetting handles the adapter keys and passes the rest to ApplyLoggerSetting, where
 * memory keys reach the memory description before the logger's own fields. Each step returns an
 * empty text on success or an error text, and the first error stops the load.
 */
#include "sim/Scenario.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "base/DateTime.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "sim/MemoryScenario.h"

namespace vizmo::sim {

namespace {

// The description an adapter= line gets when its value is empty; the built-ins spell out the same
// text.
constexpr std::string_view kAdapterDescription = "Pedok JRN USB adapter";

struct BuiltIn {
    std::string_view name;
    std::string_view text;
};

// Kept as scenario text so that the built-ins double as examples of the format.
constexpr std::array<BuiltIn, 14> kBuiltIns{{
    {"soil4", "adapter=Pedok JRN USB adapter\nlogger=soil4\n"},
    {"soil3", "adapter=Pedok JRN USB adapter\nlogger=soil3\n"},
    {"temp-only", "adapter=Pedok JRN USB adapter\nlogger=temp-only\n"},
    {"dendrometer", "adapter=Pedok JRN USB adapter\nlogger=dendrometer\n"},
    {"nbiot", "adapter=Pedok JRN USB adapter\nlogger=nbiot\n"},
    {"vadlec", "adapter=Pedok JRN USB adapter\nlogger=vadlec\n"},
    {"no-logger", "adapter=Pedok JRN USB adapter\n"},
    {"two-adapters",
     "adapter=Pedok JRN USB adapter\nlogger=soil4\n"
     "adapter=Pedok JRN USB adapter\nnumber=87654321\nlogger=soil3\n"},
    {"cable-and-adapter",
     "device=USB Serial Converter\nadapter=Pedok JRN USB adapter\nlogger=soil4\n"},
    {"no-adapter", "device=USB Serial Converter\n"},
    {"empty", ""},
    {"silent-logger", "adapter=Pedok JRN USB adapter\nlogger=soil4\nfault=silence target=logger\n"},
    {"old-adapter", "adapter=Pedok JRN USB adapter\nfw=36\nlogger=soil4\n"},
    // A full memory (end pointer 3FFFF8) for timing downloads.
    {"soil4-big",
     "adapter=Pedok JRN USB adapter\nlogger=soil4\n"
     "memory-start=2010/01/01,00:00:00\nmemory-fill=1\n"},
}};

// Trims before parsing and writes value only on success, so a failed read leaves the caller's
// variable as it was.
bool ReadInt(std::string_view text, int& value) {
    std::int32_t v;
    if (!TryStrToInt(Trim(text), v)) return false;
    value = v;
    return true;
}

// A hexadecimal number with or without "$".
bool ReadHexInt(std::string_view text, int& value) {
    // Prepends '$' unless it is already there, so "1A2F8" and "$1A2F8" read alike; an empty text
    // stays empty and is left for ReadInt to judge.
    std::string t = Trim(text);
    if (!t.empty() && t.front() != '$') t.insert(t.begin(), '$');
    return ReadInt(t, value);
}

bool ReadBool(std::string_view text, bool& value) {
    int v;
    // Only 0 and 1 are accepted; "true", "yes" or 2 all fail and leave value untouched.
    if (!ReadInt(text, v) || (v != 0 && v != 1)) return false;
    value = v == 1;
    return true;
}

// "2.51" -> 2, 51.
bool ReadVersion(std::string_view text, int& major, int& minor) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    // Each side is read as a decimal integer, so "2.5" and "2.05" both give minor 5, never 50.
    return ReadInt(text.substr(0, dot), major) && ReadInt(text.substr(dot + 1), minor);
}

bool ReadClock(std::string_view text, DateTime& when) {
    // yyyy/mm/dd,hh:mm:ss at fixed positions, like the logger's own answer.
    const std::string t = Trim(text);
    // Needs at least the 19 characters of the pattern. The separator characters at offsets 4, 7,
    // 10, 13 and 16 are not checked, and anything after the seconds is ignored.
    if (t.size() < 19) return false;
    int y, mo, d, h, mi, s;
    if (!ReadInt(t.substr(0, 4), y) || !ReadInt(t.substr(5, 2), mo) ||
        !ReadInt(t.substr(8, 2), d) || !ReadInt(t.substr(11, 2), h) ||
        !ReadInt(t.substr(14, 2), mi) || !ReadInt(t.substr(17, 2), s))
        return false;
    // Whether the six fields form a valid date and time is left to TryEncodeDateTime; milliseconds
    // are always zero.
    return TryEncodeDateTime(y, mo, d, h, mi, s, 0, when);
}

std::string Bad(std::string_view key, std::string_view value) {
    // Gives for example "bad value for mode: 'x'", quoting the value as the caller passed it.
    return "bad value for " + std::string(key) + ": '" + std::string(value) + "'";
}

// Keys that change the logger; the caller holds the adapter.
std::string ApplyLoggerSetting(Adapter& adapter, const std::string& key, const std::string& value) {
    // logger= attaches the named kind with its default configuration, or detaches the logger for
    // "none" in any letter case; an unknown kind name is an error.
    if (key == "logger") {
        if (SameText(value, "none")) {
            adapter.DetachLogger();
            return "";
        }
        auto kind = LoggerKindFromName(value);
        if (!kind) return Bad(key, value);
        adapter.AttachLogger(DefaultLoggerConfig(*kind));
        return "";
    }
    constexpr std::string_view kLoggerKeys[] = {"logger-name",
                                                "logger-config",
                                                "logger-fw",
                                                "logger-hw",
                                                "logger-serial",
                                                "logger-blocked",
                                                "clock-offset-s",
                                                "clock",
                                                "zone",
                                                "mode",
                                                "led",
                                                "values",
                                                "adc",
                                                "nb-status",
                                                "end-pointer",
                                                "bookmark",
                                                "read-pointer",
                                                "read-from-bookmark"};
    // Any key starting with "memory-" counts as a memory key whatever follows; only
    // ApplyMemorySetting decides whether that key exists.
    const bool memoryKey = key.rfind("memory-", 0) == 0;
    if (!memoryKey &&
        std::find(std::begin(kLoggerKeys), std::end(kLoggerKeys), key) == std::end(kLoggerKeys))
        return "unknown key: " + key;
    // Every key from here on needs an attached logger, so a scenario must put logger= before such
    // keys.
    Logger* logger = adapter.GetLogger();
    if (!logger) return key + " needs a logger (logger=... first)";
    // The memory is rebuilt from its description at every memory key; the
    // pointer keys below are kept in the description too, so that they
    // survive a later rebuild.
    if (std::optional<std::string> error = ApplyMemorySetting(logger->MemorySetup(), key, value)) {
        if (!error->empty()) return *error;
        if (memoryKey) {
            logger->RebuildMemory();
            return "";
        }
    } else if (memoryKey) {
        return "unknown key: " + key;
    }
    // c and m are references, so each branch below changes the logger's live configuration or
    // memory directly.
    LoggerConfig& c = logger->Config();
    MemoryImage& m = logger->Memory();
    int n = 0;
    if (key == "logger-name") {
        c.name = value;
    } else if (key == "logger-config") {
        c.configWord = value;
    } else if (key == "logger-fw") {
        if (!ReadVersion(value, c.fwMajor, c.fwMinor)) return Bad(key, value);
    } else if (key == "logger-hw") {
        if (!ReadInt(value, c.hardware)) return Bad(key, value);
    } else if (key == "logger-serial") {
        c.serial = value;
    } else if (key == "logger-blocked") {
        if (!ReadBool(value, c.blocked)) return Bad(key, value);
    } else if (key == "clock-offset-s") {
        double seconds;
        if (!TryStrToFloat(value, seconds, '.')) return Bad(key, value);
        c.clockOffsetSeconds = seconds;
    } else if (key == "clock") {
        DateTime when;
        if (!ReadClock(value, when)) return Bad(key, value);
        // A DateTime difference counts days, so a clock one hour ahead of now gives 1/24 × 86400 =
        // 3600 seconds of offset, measured at the moment the line is read.
        c.clockOffsetSeconds = (when - NowUTC()) * 86400.0;
    } else if (key == "zone") {
        if (!ReadInt(value, c.zoneQuarters)) return Bad(key, value);
    } else if (key == "mode") {
        // mode is hexadecimal and limited to one byte: "08" gives 8, "100" is rejected.
        if (!ReadHexInt(value, n) || n < 0 || n > 0xFF) return Bad(key, value);
        c.mode = n;
    } else if (key == "led") {
        if (!ReadBool(value, c.led)) return Bad(key, value);
    } else if (key == "values") {
        std::array<int, 5> f{};
        std::size_t start = 0;
        // Exactly five hex fields separated by ';': each of the first four must be followed by a
        // semicolon and the fifth must have none after it. For "0ABC;0190;0188;0180;01", moisture
        // becomes 0x0ABC and status 0x01. Four fields fail at the fourth, six fail at the fifth.
        for (std::size_t i = 0; i < f.size(); ++i) {
            const auto semi = value.find(';', start);
            const bool last = i + 1 == f.size();
            if ((semi == std::string::npos) != last) return Bad(key, value);
            const std::string field = value.substr(start, last ? std::string::npos : semi - start);
            if (!ReadHexInt(field, f[i])) return Bad(key, value);
            start = semi + 1;
        }
        // The fields are stored only after all five have parsed, so one bad field keeps every old
        // value.
        c.moisture = f[0];
        c.t1 = f[1];
        c.t2 = f[2];
        c.t3 = f[3];
        c.status = f[4];
    } else if (key == "adc") {
        if (!ReadHexInt(value, c.adc)) return Bad(key, value);
    } else if (key == "end-pointer" || key == "bookmark" || key == "read-pointer") {
        // Any address inside the memory is accepted, from 0 up to MemoryImage::kSize - 1, written
        // in hexadecimal.
        if (!ReadHexInt(value, n) || n < 0 || n >= static_cast<int>(MemoryImage::kSize))
            return Bad(key, value);
        auto address = static_cast<uint32_t>(n);
        (key == "end-pointer" ? m.endPointer
         : key == "bookmark"  ? m.bookmark
                              : m.readPointer) = address;
    } else if (key == "read-from-bookmark") {
        if (!ReadBool(value, m.readFromBookmark)) return Bad(key, value);
    } else if (key == "nb-status") {
        c.nbStatus = value;
    } else {
        return "unknown key: " + key;
    }
    return "";
}

std::string ApplyAdapterSetting(Adapter& adapter, const std::string& key,
                                const std::string& value) {
    AdapterConfig& c = adapter.Config();
    int n = 0;
    if (key == "number") {
        const std::string t = Trim(value);
        // The number must be exactly eight characters, leading zeros included, and is stored most
        // significant byte first: "12345678" becomes 12 34 56 78.
        if (t.size() != 8 || !ReadHexInt(t, n)) return Bad(key, value);
        const auto v = static_cast<uint32_t>(n);
        c.number = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    } else if (key == "hw" || key == "fw" || key == "idle-code") {
        // hw, fw and idle-code are read as decimal, unlike mode and values, and must fit in one
        // byte.
        if (!ReadInt(value, n) || n < 0 || n > 0xFF) return Bad(key, value);
        (key == "hw"   ? c.hardware
         : key == "fw" ? c.firmware
                       : c.idleCode) = static_cast<uint8_t>(n);
    } else if (key == "latency-ms") {
        double ms;
        if (!TryStrToFloat(value, ms, '.') || ms < 0) return Bad(key, value);
        // Fractions of a millisecond are kept down to whole microseconds: 1.5 gives 1500 µs, and
        // 0.0004 gives 0.
        c.latency = std::chrono::microseconds(static_cast<long long>(ms * 1000));
    } else if (key == "fault") {
        auto fault = ParseFault(value);
        if (!fault) return Bad(key, value);
        // Faults accumulate: each fault= line adds one, and only clear-faults removes them; its
        // value is ignored.
        adapter.AddFault(*fault);
    } else if (key == "clear-faults") {
        adapter.ClearFaults();
    } else {
        // Anything that is not an adapter key is tried as a logger key, and that path also reports
        // keys no level knows.
        return ApplyLoggerSetting(adapter, key, value);
    }
    return "";
}

}  // namespace

std::string ApplyDeviceSetting(Bus& bus, DeviceId id, std::string_view keyText,
                               std::string_view valueText) {
    // Keys are case-insensitive; values keep their case and only lose surrounding spaces.
    const std::string key = LowerCase(Trim(keyText));
    const std::string value = Trim(valueText);
    // The id is checked before the key, so any key on a missing device reports the device.
    if (id < 0 || id >= bus.DeviceCount()) return "no device " + std::to_string(id);
    // serial and plugged belong to the bus and work for any device, not only adapters.
    if (key == "serial") {
        bus.SetSerial(id, value);
        return "";
    }
    if (key == "plugged") {
        bool plugged;
        if (!ReadBool(value, plugged)) return Bad(key, value);
        plugged ? bus.Plug(id) : bus.Unplug(id);
        return "";
    }
    std::string error;
    // WithAdapter returns false for a device that is not an adapter. The adapter's error is
    // captured through the reference because the callback cannot return it.
    if (!bus.WithAdapter(id, [&](Adapter& a) { error = ApplyAdapterSetting(a, key, value); }))
        return key + " applies to adapters only";
    return error;
}

std::string LoadScenarioText(Bus& bus, std::string_view text) {
    // The bus is reset even for empty text, so the "empty" scenario leaves no devices.
    bus.Reset();
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNumber = 0;
    // current is the last device added; a setting before any device line has no target and fails
    // below.
    DeviceId current = -1;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string t = Trim(line);
        // Blank lines and lines whose trimmed text starts with '#' are skipped but still counted,
        // so error line numbers match the text.
        if (t.empty() || t.front() == '#') continue;
        const auto eq = t.find('=');
        auto fail = [&](const std::string& why) {
            return "line " + std::to_string(lineNumber) + ": " + why;
        };
        if (eq == std::string::npos) return fail("expected key=value");
        const std::string key = LowerCase(Trim(t.substr(0, eq)));
        const std::string value = Trim(t.substr(eq + 1));
        if (key == "scenario") {
            // The nested load resets the bus, so scenario= is allowed only while nothing has been
            // added yet.
            if (bus.DeviceCount() != 0) return fail("scenario= must come before any device");
            const std::string builtIn = BuiltInScenarioText(value);
            // BuiltInScenarioText returns empty text both for an unknown name and for the built-in
            // "empty", so that one name is let through explicitly.
            if (builtIn.empty() && !SameText(value, "empty"))
                return fail("unknown built-in scenario: " + value);
            std::string error = LoadScenarioText(bus, builtIn);
            if (!error.empty()) return fail(error);
            // Settings after scenario= go to the built-in's last device; after "empty",
            // DeviceCount() - 1 is -1 and they are rejected.
            current = bus.DeviceCount() - 1;
        } else if (key == "adapter") {
            // adapter= with no value takes the default description; both adapter= and device= make
            // the new device current.
            current = bus.AddAdapter(value.empty() ? std::string(kAdapterDescription) : value);
        } else if (key == "device") {
            current = bus.AddDevice(value);
        } else {
            if (current < 0) return fail("adapter= or device= must come first");
            std::string error = ApplyDeviceSetting(bus, current, key, value);
            if (!error.empty()) return fail(error);
        }
    }
    return "";
}

std::string LoadScenario(Bus& bus, std::string_view nameOrPath) {
    // Built-in names are matched case-insensitively and win over a file of the same name.
    for (const BuiltIn& b : kBuiltIns)
        if (SameText(b.name, nameOrPath)) return LoadScenarioText(bus, b.text);
    std::ifstream file{std::string(nameOrPath), std::ios::binary};
    if (!file) {
        // The bus is reset here too, so a name that matches nothing never leaves the previous
        // scenario's devices behind.
        bus.Reset();
        return "no built-in scenario or readable file named '" + std::string(nameOrPath) + "'";
    }
    std::ostringstream text;
    // The whole file is read at once and parsed like built-in text; binary mode leaves its bytes
    // unchanged.
    text << file.rdbuf();
    std::string error = LoadScenarioText(bus, text.str());
    if (!error.empty()) error = std::string(nameOrPath) + ": " + error;
    return error;
}

std::vector<std::string> BuiltInScenarioNames() {
    std::vector<std::string> names;
    for (const BuiltIn& b : kBuiltIns) names.emplace_back(b.name);
    return names;
}

std::string BuiltInScenarioText(std::string_view name) {
    for (const BuiltIn& b : kBuiltIns)
        if (SameText(b.name, name)) return std::string(b.text);
    return "";
}

}  // namespace vizmo::sim
