#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vizmo::sim {

// Misbehaviours an adapter can be told to show. Each kind acts on one sort of
// answer; Silence and Slow act on whichever sort `target` names.
enum class FaultKind {
    Silence,             // no answer at all
    Slow,                // answer delayed by `value` extra milliseconds
    WriteStall,          // the driver accepts no bytes (Write reports 0 written)
    PlatformTimeout,     // platform touch answers 0xFE
    PlatformRestart,     // platform touch answers 0xFF until the device is reopened
    PlatformIdentifier,  // platform touch answers 0x00 and eight identifier bytes
    PlatformOther,       // platform touch answers `value` (default 0x33): nothing to report
    LoggerTimeout,       // a logger answer is replaced by the type byte 0xFE
    DoubledEnd,          // the last frame's CR becomes 0x7F and its end byte 0x7F
    CutFrame,            // the answer stops after `value` bytes (0: half of the first frame)
    Garbage,             // `value` bytes (default 3) that are no frame type precede the answer
    RepeatFrame,         // first frame, end byte `value` (default 0x01), the frame again, the rest
    ShortAnswer,         // an adapter command is answered with its status byte only
    // Memory reads (sim/MemoryFaults.h):
    PointerSkew,  // the address of a safe-read line is off by `value` bytes (default 8)
    CutRead,      // a fast read keeps `value` chunk frames (default half) and loses the rest
    GarbledRead,  // a safe-read line's fields after its kind turn partly into non-digits
    ZeroLine,     // a safe-read line's text bytes all become 0x00 (an adapter that mangles it)
    // A logger that answers, but never sensibly (a failing memory, a cracked
    // cable, a flat battery): every logger answer becomes bytes drawn from a
    // generator seeded with `value` (sim/RandomAnswer.h).
    RandomAnswer,
};

// Which answers a fault may act on.
enum class FaultTarget {
    Any,       // every answer
    Adapter,   // adapter commands (number, hardware/firmware, flash mode, commit)
    Platform,  // platform touch
    Logger,    // relayed logger commands
};

struct Fault {
    FaultKind kind = FaultKind::Silence;
    // Acts on the next matching answer only, then is dropped. Otherwise it
    // stays until cleared.
    bool once = false;
    // Meaning depends on the kind; 0 picks the kind's default.
    int value = 0;
    // Used by Silence and Slow; the other kinds have a fixed target.
    FaultTarget target = FaultTarget::Any;
    // Logger faults only: act only on commands whose text starts with this
    // (empty: every logger command). Lets a test spoil, say, only "Q".
    std::string command;
};

// The sort of answer each kind acts on (Silence and Slow: their `target`).
FaultTarget EffectiveTarget(const Fault& fault);

// Names used by scenario files and control commands: "silence", "slow",
// "write-stall", "platform-timeout", "restart", "platform-id",
// "platform-other", "logger-timeout", "doubled-end", "cut-frame", "garbage",
// "repeat", "short-answer", "pointer-skew", "cut-read", "garbled-read",
// "zero-line", "random-answer".
std::string_view FaultName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(std::string_view name);

// Reads "<name> [once] [value=N] [target=any|adapter|platform|logger]
// [command=TEXT]" (words separated by blanks, numbers decimal or $hex);
// nullopt on an unknown word.
// The blank-separated words of a control or scenario text.
std::vector<std::string> SplitWords(std::string_view text);

std::optional<Fault> ParseFault(std::string_view text);

}  // namespace vizmo::sim
