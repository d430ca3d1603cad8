/*
 * Translates fault kinds and targets between their enum values and the text names used by
 * scenarios and steering commands, and parses a fault's text form into a Fault. ParseFault splits
 * the text with SplitWords, looks up the first word as the kind in the name table and reads the
 * remaining words as options. EffectiveTarget then decides which part of the simulated chain a
 * parsed fault acts on, whatever target the text gave.
 */
#include "sim/Fault.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/NumberParse.h"
#include "base/Strings.h"

namespace vizmo::sim {

namespace {

// This single table backs both FaultName and FaultKindFromName. A kind missing here prints as ?
// and cannot be parsed.
constexpr std::array<std::pair<FaultKind, std::string_view>, 18> kNames{{
    {FaultKind::Silence, "silence"},
    {FaultKind::Slow, "slow"},
    {FaultKind::WriteStall, "write-stall"},
    {FaultKind::PlatformTimeout, "platform-timeout"},
    {FaultKind::PlatformRestart, "restart"},
    {FaultKind::PlatformIdentifier, "platform-id"},
    {FaultKind::PlatformOther, "platform-other"},
    {FaultKind::LoggerTimeout, "logger-timeout"},
    {FaultKind::DoubledEnd, "doubled-end"},
    {FaultKind::CutFrame, "cut-frame"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::RepeatFrame, "repeat"},
    {FaultKind::ShortAnswer, "short-answer"},
    {FaultKind::PointerSkew, "pointer-skew"},
    {FaultKind::CutRead, "cut-read"},
    {FaultKind::GarbledRead, "garbled-read"},
    {FaultKind::ZeroLine, "zero-line"},
    {FaultKind::RandomAnswer, "random-answer"},
}};

std::optional<FaultTarget> TargetFromName(std::string_view name) {
    if (SameText(name, "any")) return FaultTarget::Any;
    if (SameText(name, "adapter")) return FaultTarget::Adapter;
    if (SameText(name, "platform")) return FaultTarget::Platform;
    if (SameText(name, "logger")) return FaultTarget::Logger;
    return std::nullopt;
}

}  // namespace

// Only Silence and Slow honour the target given in the text; every other kind is bound to one
// part. So garbage target=platform still acts on the logger.
FaultTarget EffectiveTarget(const Fault& fault) {
    switch (fault.kind) {
        case FaultKind::Silence:
        case FaultKind::Slow:
            return fault.target;
        case FaultKind::WriteStall:
            return FaultTarget::Any;
        case FaultKind::PlatformTimeout:
        case FaultKind::PlatformRestart:
        case FaultKind::PlatformIdentifier:
        case FaultKind::PlatformOther:
            return FaultTarget::Platform;
        case FaultKind::ShortAnswer:
            return FaultTarget::Adapter;
        case FaultKind::LoggerTimeout:
        case FaultKind::DoubledEnd:
        case FaultKind::CutFrame:
        case FaultKind::Garbage:
        case FaultKind::RepeatFrame:
        case FaultKind::PointerSkew:
        case FaultKind::CutRead:
        case FaultKind::GarbledRead:
        case FaultKind::ZeroLine:
        case FaultKind::RandomAnswer:
            return FaultTarget::Logger;
    }
    // Reached only for a value outside the listed kinds.
    return FaultTarget::Any;
}

std::string_view FaultName(FaultKind kind) {
    for (const auto& [k, name] : kNames)
        if (k == kind) return name;
    return "?";
}

std::optional<FaultKind> FaultKindFromName(std::string_view name) {
    for (const auto& [k, n] : kNames)
        if (SameText(n, name)) return k;
    return std::nullopt;
}

// Only space and tab separate words. Runs of them collapse and no empty words are made, so "
// slow\ttarget=logger " gives slow and target=logger. Other whitespace, such as a newline, stays
// inside a word.
std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::optional<Fault> ParseFault(std::string_view text) {
    const std::vector<std::string> words = SplitWords(text);
    if (words.empty()) return std::nullopt;

    auto kind = FaultKindFromName(words[0]);
    if (!kind) return std::nullopt;
    Fault fault;
    fault.kind = *kind;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        const auto eq = w.find('=');
        // Without an '=', the key is the whole word and the value is empty.
        const std::string key = w.substr(0, eq);
        const std::string val = eq == std::string::npos ? "" : w.substr(eq + 1);
        // once counts only as a bare word. once=1 falls through to the last branch and rejects the
        // whole fault.
        if (SameText(key, "once") && eq == std::string::npos) {
            fault.once = true;
        } else if (SameText(key, "value")) {
            if (!TryStrToInt(val, fault.value)) return std::nullopt;
        } else if (SameText(key, "target")) {
            auto target = TargetFromName(val);
            if (!target) return std::nullopt;
            fault.target = *target;
        } else if (SameText(key, "command")) {
            // The value keeps any further '=' signs but cannot hold spaces, since the words were
            // already split. A repeated option overwrites the earlier one.
            fault.command = val;
        } else {
            return std::nullopt;
        }
    }
    return fault;
}

}  // namespace vizmo::sim
