/*
 * Implements the simulated logger: a command table, filled according to the logger kind, answers
 * each command with text frames built from a LoggerConfig that the handlers both read and change.
 * Answer records the command, offers it to an optional filter first, then cuts off the key and
 * hands the rest to the handler; unknown keys answer ".". Kind names and per-kind default settings
 * live here too.
 */
#include "sim/LoggerModel.h"

#include <array>
#include <cstdio>
#include <utility>

#include "base/Strings.h"
#include "sim/Digits.h"
#include "sim/LoggerNb97.h"
#include "sim/MemoryCommands.h"

namespace vizmo::sim {

namespace {

// Caps Heard(): once 4096 commands are stored, each new one drops the oldest, so a long run keeps
// a bounded history.
constexpr std::size_t kHeardLimit = 4096;

// One table serves the name lookup in both directions; a kind missing here would print as "?" and
// could not be named in a scenario.
constexpr std::array<std::pair<LoggerModel, std::string_view>, 6> kKindNames{{
    {LoggerModel::Soil3, "soil3"},
    {LoggerModel::Soil4, "soil4"},
    {LoggerModel::TempOnly, "temp-only"},
    {LoggerModel::Dendrometer, "dendrometer"},
    {LoggerModel::NbIot, "nbiot"},
    {LoggerModel::Vadlec, "vadlec"},
}};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Digits only, no sign: what a logger's firmware would accept.
bool ReadHex(std::string_view text, uint32_t& value) {
    // At most eight hex digits fit in a uint32_t. Example: "1f" gives 1*16+15 = 31; (c | 0x20)
    // folds upper-case letters to lower case.
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return true;
}

// Decimal digits only, no sign; SetClockFromText hands it fields of two or four characters, so
// "08" gives 8.
bool ReadDec(std::string_view text, int& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Soil-like kinds answer "Q" and "H" with the moisture count and the temperatures; the other kinds
// report the converter count instead.
bool IsSoilLike(LoggerModel kind) {
    return kind == LoggerModel::Soil3 || kind == LoggerModel::Soil4 ||
           kind == LoggerModel::Vadlec || kind == LoggerModel::NbIot;
}

Reply Unknown() {
    return TextReply(".");
}

}  // namespace

std::string_view LoggerKindName(LoggerModel kind) {
    for (const auto& [k, name] : kKindNames)
        if (k == kind) return name;
    return "?";
}

std::optional<LoggerModel> LoggerKindFromName(std::string_view name) {
    for (const auto& [k, n] : kKindNames)
        if (SameText(n, name)) return k;
    return std::nullopt;
}

// Vadlec repeats the Soil4 identity but has its own serial and mode 0x28; only TempOnly and
// Dendrometer set adc, and TempOnly sets it to 0.
LoggerConfig DefaultLoggerConfig(LoggerModel kind) {
    LoggerConfig c;
    c.kind = kind;
    switch (kind) {
        case LoggerModel::Soil3:
            c.name = "QLT3";
            c.configWord = "0A";
            c.fwMajor = 2;
            c.fwMinor = 47;
            c.hardware = 12;
            c.serial = "93001234";
            break;
        case LoggerModel::Soil4:
            c.name = "QLT4";
            c.configWord = "1A";
            c.fwMajor = 2;
            c.fwMinor = 51;
            c.hardware = 54;
            c.serial = "94123456";
            break;
        case LoggerModel::TempOnly:
            c.name = "QLTT";
            c.configWord = "0C";
            c.fwMajor = 2;
            c.fwMinor = 20;
            c.hardware = 55;
            c.serial = "95000123";
            c.adc = 0;
            break;
        case LoggerModel::Dendrometer:
            c.name = "QLTA";
            c.configWord = "0D";
            c.fwMajor = 2;
            c.fwMinor = 20;
            c.hardware = 56;
            c.serial = "96000456";
            c.adc = 0x0A57;
            break;
        case LoggerModel::NbIot:
            c.name = "QLT97";
            c.configWord = "02";
            c.fwMajor = 3;
            c.fwMinor = 10;
            c.hardware = 60;
            c.serial = "97000789";
            break;
        case LoggerModel::Vadlec:
            c.name = "QLT4";
            c.configWord = "1A";
            c.fwMajor = 2;
            c.fwMinor = 51;
            c.hardware = 54;
            c.serial = "94000999";
            c.mode = 0x28;
            break;
    }
    return c;
}

Reply TextReply(std::string text) {
    return Reply{ReplyFrame{ReplyFrame::Type::Text, std::move(text)}};
}

// memorySetup_ reads config_.kind, which works only because config_ is declared first and so is
// built first. The memory is built before the commands that read it are installed.
Logger::Logger(LoggerConfig config)
    : config_(std::move(config)), memorySetup_(DefaultMemoryScenario(config_.kind)) {
    RebuildMemory();
    InstallCommands();
}

std::string Logger::KeyOf(std::string_view command) {
    const auto eq = command.find('=');
    return std::string(eq == std::string_view::npos ? command : command.substr(0, eq + 1));
}

Reply Logger::Answer(const std::string& command) {
    // The command is recorded before the filter runs, so firmware lines and unknown commands
    // appear in Heard() too.
    if (heard_.size() >= kHeardLimit) heard_.erase(heard_.begin());
    heard_.push_back(command);
    // Held for the call: the filter may be replaced while it answers.
    if (const std::shared_ptr<CommandFilter> filter = filter_) {
        if (std::optional<Reply> reply = filter->Filter(*this, command)) return std::move(*reply);
    }
    const std::string key = KeyOf(command);
    auto it = commands_.find(key);
    if (it == commands_.end() || !it->second) return Unknown();
    // Copy: a handler may replace itself through SetCommand.
    Handler handler = it->second;
    // The handler gets the text after the key: "C=2024/03/17,..." passes "2024/03/17,...", and
    // keys without "=" pass an empty string.
    return handler(*this, command.substr(key.size()));
}

void Logger::SetCommand(const std::string& key, Handler handler) {
    if (handler)
        commands_[key] = std::move(handler);
    else
        commands_.erase(key);
}

bool Logger::HasCommand(const std::string& key) const {
    return commands_.count(key) != 0;
}

std::string Logger::IdentityText() const {
    char buf[96];
    // Here "%%" prints a literal percent sign, and a blocked logger ends in "*!" instead of "*.".
    std::snprintf(buf, sizeof buf, "%s ^%s%%%02d.%02d&%02d#%s*%c", config_.name.c_str(),
                  config_.configWord.c_str(), config_.fwMajor, config_.fwMinor, config_.hardware,
                  config_.serial.c_str(), config_.blocked ? '!' : '.');
    return buf;
}

DateTime Logger::ClockNow() const {
    return NowUTC() + config_.clockOffsetSeconds / 86400.0;
}

std::string Logger::ClockText() const {
    const DateTimeParts p = DecodeDateTime(ClockNow());
    const int zone = config_.zoneQuarters;
    char buf[48];
    // The zone prints as a sign and two digits: zoneQuarters -8 gives "-08", and the default 4
    // gives "+04".
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d,%02d:%02d:%02d%c%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, zone < 0 ? '-' : '+', zone < 0 ? -zone : zone);
    return buf;
}

bool Logger::SetClockFromText(std::string_view text) {
    // Fixed positions, like the program's own reader; the separators are not
    // looked at.
    if (text.size() < 19) return false;
    // The fields sit at 0-3, 5-6, 8-9, 11-12, 14-15 and 17-18 of "YYYY/MM/DD,hh:mm:ss", which is
    // 19 characters.
    int year, month, day, hour, minute, second;
    if (!ReadDec(text.substr(0, 4), year) || !ReadDec(text.substr(5, 2), month) ||
        !ReadDec(text.substr(8, 2), day) || !ReadDec(text.substr(11, 2), hour) ||
        !ReadDec(text.substr(14, 2), minute) || !ReadDec(text.substr(17, 2), second))
        return false;
    DateTime when;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, when)) return false;
    int zone = config_.zoneQuarters;
    // The zone is optional: with fewer than 22 characters the stored zone stays. Otherwise the
    // digits at 20-21 set it, and any character at 19 other than '-' counts as plus.
    if (text.size() >= 22) {
        if (!ReadDec(text.substr(20, 2), zone)) return false;
        if (text[19] == '-') zone = -zone;
    }
    config_.zoneQuarters = zone;
    // Only the difference from the computer's clock is kept, so the logger's clock runs on from
    // the time that was set; ClockNow ignores the zone.
    config_.clockOffsetSeconds = (when - NowUTC()) * 86400.0;
    return true;
}

std::string Logger::ValuesText() const {
    const auto& c = config_;
    if (IsSoilLike(c.kind))
        return Hex(c.moisture & 0xFFFF, 4) + ";" + Hex(c.t1 & 0xFFFF, 4) + ";" +
               Hex(c.t2 & 0xFFFF, 4) + ";" + Hex(c.t3 & 0xFFFF, 4) + ";" + Hex(c.status & 0xFF, 2);
    // These loggers put 0ADC in the second field and spread the converter
    // count over the first and third, with a repeated digit the program uses
    // as a consistency check and a digit telling the two kinds apart.
    const char kindDigit = c.kind == LoggerModel::Dendrometer ? '3' : '1';
    // With a TempOnly logger and adc 0x0103: hi is "01" and lo is "03". The first field becomes
    // "01"+"3"+"1" = "0131" and the third "03"+"1"+"0" = "0310".
    const std::string hi = Hex((c.adc >> 8) & 0xFF, 2);
    const std::string lo = Hex(c.adc & 0xFF, 2);
    const std::string f0 = hi + lo[1] + kindDigit;
    const std::string f2 = lo + kindDigit + '0';
    return f0 + ";0ADC;" + f2 + ";" + Hex(c.t1 & 0xFFFF, 4) + ";" + Hex(c.status & 0xFF, 2);
}

void Logger::InstallCommands() {
    SetCommand(" ", [](Logger& l, const std::string&) { return TextReply(l.IdentityText()); });
    SetCommand("#",
               [](Logger& l, const std::string&) { return TextReply("#=" + l.config_.serial); });
    SetCommand("C", [](Logger& l, const std::string&) { return TextReply("C=" + l.ClockText()); });
    // A rejected date answers "." and leaves the clock alone; an accepted one answers with the
    // clock as it reads now.
    SetCommand("C=", [](Logger& l, const std::string& arg) {
        if (!l.SetClockFromText(arg)) return Unknown();
        return TextReply("C=" + l.ClockText());
    });
    SetCommand("W", [](Logger&, const std::string&) { return TextReply("W."); });
    SetCommand("Q", [](Logger& l, const std::string&) { return TextReply("Q=" + l.ValuesText()); });
    SetCommand("H", [](Logger& l, const std::string&) {
        if (IsSoilLike(l.config_.kind))
            return TextReply("H=" + Hex(l.config_.moisture & 0xFFFF, 4));
        return TextReply("H=0000/" + Hex(l.config_.adc & 0xFFFF, 4));
    });
    SetCommand("M", [](Logger& l, const std::string&) {
        return TextReply("M=" + Hex(l.config_.mode & 0xFF, 2));
    });
    SetCommand("M=", [](Logger& l, const std::string& arg) {
        uint32_t mode;
        // Exactly two hex digits are needed, in either case; the echo is formatted again by Hex,
        // not copied from the argument.
        if (arg.size() != 2 || !ReadHex(arg, mode)) return Unknown();
        l.config_.mode = static_cast<int>(mode);
        return TextReply("M=" + Hex(mode, 2));
    });

    // TempOnly and Dendrometer loggers get no LED commands, so for them "L" and "L=" answer ".".
    if (config_.kind != LoggerModel::TempOnly && config_.kind != LoggerModel::Dendrometer) {
        SetCommand("L", [](Logger& l, const std::string&) {
            return TextReply(l.config_.led ? "L=01" : "L=00");
        });
        SetCommand("L=", [](Logger& l, const std::string& arg) {
            if (arg != "00" && arg != "01") return Unknown();
            l.config_.led = arg == "01";
            return TextReply("L=" + arg);
        });
    }
    // Memory commands are installed last, so any key they set replaces one installed above.
    if (config_.kind == LoggerModel::NbIot) InstallNbIotCommands(*this);
    InstallMemoryCommands(*this);
}

}  // namespace vizmo::sim
