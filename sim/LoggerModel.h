#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "sim/MemoryImage.h"
#include "sim/MemoryScenario.h"

namespace vizmo::sim {

// The logger kinds the program tells apart. The dendrometer shown in
// micrometres is the same device as Dendrometer (the conversion happens in the
// program), and Vadlec is a fourth-generation soil logger in the Vadlec mode.
enum class LoggerModel { Soil3, Soil4, TempOnly, Dendrometer, NbIot, Vadlec };

// "soil3", "soil4", "temp-only", "dendrometer", "nbiot", "vadlec".
std::string_view LoggerKindName(LoggerModel kind);
std::optional<LoggerModel> LoggerKindFromName(std::string_view name);

// Everything a logger says about itself. DefaultLoggerConfig gives each kind
// values the program accepts; scenarios change single fields.
struct LoggerConfig {
    LoggerModel kind = LoggerModel::Soil4;
    std::string name;        // name token of the identity answer, e.g. "QLT4"
    std::string configWord;  // text between "^" and "%" of the identity answer
    int fwMajor = 0;
    int fwMinor = 0;
    int hardware = 0;
    std::string serial;  // eight characters
    bool blocked = false;

    // Logger clock minus the computer's UTC clock, and the zone the logger
    // reports, in quarter hours.
    double clockOffsetSeconds = 0;
    int zoneQuarters = 4;

    int mode = 0x01;
    bool led = true;

    // Live values ("Q"): moisture count, three 12-bit temperature codes in
    // sixteenths of a degree, status. Dendrometers and thermometer-only
    // loggers report `adc` and t1 only.
    int moisture = 0x0ABC;
    int t1 = 0x190;
    int t2 = 0x188;
    int t3 = 0x180;
    int status = 0x01;
    int adc = 0x0103;

    // NB-IoT status text after "97=".
    std::string nbStatus = "P01E240301F241231";
};

LoggerConfig DefaultLoggerConfig(LoggerModel kind);

// One frame of a logger answer before the adapter puts it on the wire.
struct ReplyFrame {
    enum class Type {
        Text,   // "@", the text, CR, end byte
        Hex,    // "~", seven raw bytes, end byte
        Block,  // "0" and the data bytes; the program treats it as a time-out
        Raw,    // the data bytes exactly as they are (firmware-line acknowledgements)
    };
    Type type = Type::Text;
    std::string data;  // Text: the characters after "@", without the CR
};
using Reply = std::vector<ReplyFrame>;

// A one-frame text answer; `text` excludes the leading "@" ("#=94123456").
Reply TextReply(std::string text);

class Logger;

// Sees every command before the command table does: a reply it gives is the
// logger's answer, nullopt passes the command on. A firmware write
// (sim/LoggerFirmware.h) takes the file's lines this way.
class CommandFilter {
  public:
    virtual ~CommandFilter() = default;
    virtual std::optional<Reply> Filter(Logger& logger, const std::string& command) = 0;
};

// A logger model: a command table from command keys to handlers, the state
// the handlers share, and a memory image. Not thread-safe by itself; the bus
// guards it.
class Logger {
  public:
    // A handler gets the text after the key (empty for keys without "=").
    using Handler = std::function<Reply(Logger&, const std::string& argument)>;

    explicit Logger(LoggerConfig config);

    // The key of a command: its text up to and including the first "=", or
    // the whole text when it has none ("C=2024/..." -> "C=", "Q" -> "Q",
    // " " -> " ").
    static std::string KeyOf(std::string_view command);

    // Answers one command. Unknown keys, and keys this kind does not have,
    // answer "@.".
    Reply Answer(const std::string& command);

    // Adds or replaces a handler; a null handler removes the key. This is how
    // later features (memory reads, NB-IoT pages, firmware lines) plug in.
    void SetCommand(const std::string& key, Handler handler);
    bool HasCommand(const std::string& key) const;

    // Replaces the command filter (null: none).
    void SetFilter(std::shared_ptr<CommandFilter> filter) { filter_ = std::move(filter); }
    CommandFilter* Filter() const { return filter_.get(); }

    LoggerConfig& Config() { return config_; }
    const LoggerConfig& Config() const { return config_; }
    MemoryImage& Memory() { return memory_; }
    const MemoryImage& Memory() const { return memory_; }
    // What the memory was built from (each kind starts with its default,
    // DefaultMemoryScenario in sim/MemoryCommands.h); the memory commands
    // take their answer settings from it. RebuildMemory writes it anew.
    MemoryScenario& MemorySetup() { return memorySetup_; }
    const MemoryScenario& MemorySetup() const { return memorySetup_; }
    void RebuildMemory() { BuildMemory(memory_, memorySetup_); }

    // Every command heard, in order.
    const std::vector<std::string>& Heard() const { return heard_; }

    // The identity answer text without "@", e.g. "QLT4 ^1A%02.51&54#94123456*.".
    std::string IdentityText() const;
    // The clock as the logger reads it now (UTC plus the offset).
    DateTime ClockNow() const;
    // "2024/03/17,08:05:09+04".
    std::string ClockText() const;
    // Sets the clock from the text after "C="; false when it does not read as
    // a date-time.
    bool SetClockFromText(std::string_view text);
    // The five "Q" fields, e.g. "0ABC;0190;0188;0180;01".
    std::string ValuesText() const;

  private:
    void InstallCommands();

    LoggerConfig config_;
    MemoryImage memory_;
    MemoryScenario memorySetup_;
    std::map<std::string, Handler> commands_;
    std::vector<std::string> heard_;
    std::shared_ptr<CommandFilter> filter_;
};

}  // namespace vizmo::sim
