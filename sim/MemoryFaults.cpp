/*
 * Spoils logger replies with the memory-read faults, in the order of the fault list, so a later
 * fault sees what earlier ones left. Three kinds edit the text of the last safe-read line;
 * cut-read trims the run of chunk frames at the start of the reply. MemoryFaultActsOn decides
 * which commands a fault may touch.
 */
#include "sim/MemoryFaults.h"

#include <algorithm>
#include <cstdio>

namespace vizmo::sim {

namespace {

constexpr int kDefaultSkew = 8;
constexpr std::size_t kChunkLength = 18;  // without the frame's "@"

// Nine characters cover the letter, "=$" and the six address digits that Skew rewrites.
bool IsSafeLine(const ReplyFrame& f) {
    return f.type == ReplyFrame::Type::Text && f.data.size() >= 9 &&
           (f.data[0] == 'E' || f.data[0] == 'F') && f.data.compare(1, 2, "=$") == 0;
}

bool IsChunk(const ReplyFrame& f) {
    return f.type == ReplyFrame::Type::Text && f.data.size() == kChunkLength && f.data[0] == 'D';
}

// Searches from the end, so when a reply has several safe lines only the last one changes.
ReplyFrame* LastSafeLine(Reply& reply) {
    for (auto it = reply.rbegin(); it != reply.rend(); ++it)
        if (IsSafeLine(*it)) return &*it;
    return nullptr;
}

void Skew(ReplyFrame& line, int by) {
    unsigned address = 0;
    // Parses the six digits after "E=$" and leaves the line alone when they are not hexadecimal.
    // Unsigned wrap and the mask make the change modulo 2^24: 0xFFFFFC skewed by 8 gives "000004",
    // and 000000 skewed by -8 gives "FFFFF8".
    if (std::sscanf(line.data.c_str() + 3, "%6x", &address) != 1) return;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06X", (address + static_cast<unsigned>(by)) & 0xFFFFFF);
    line.data.replace(3, 6, digits);
}

void Garble(ReplyFrame& line) {
    // A line with fewer than two ";" stays as it is; offsets count from just after the second one.
    const std::size_t first = line.data.find(';');
    const std::size_t second = first == std::string::npos ? first : line.data.find(';', first + 1);
    if (second == std::string::npos) return;
    for (std::size_t i = second + 1; i < line.data.size(); ++i)
        if ((i - second - 1) % 2 == 0 && line.data[i] != ';') line.data[i] = 'G';
}

void Cut(Reply& reply, int value) {
    // Counts only the chunk frames at the front, so a reply that does not start with one is left
    // whole.
    const std::size_t chunks = static_cast<std::size_t>(
        std::find_if_not(reply.begin(), reply.end(), IsChunk) - reply.begin());
    if (chunks == 0) return;
    // A positive value keeps that many (at most all of them); otherwise half rounded down, but at
    // least one: 5 chunks keep 2, 1 keeps 1. The resize also drops the safe-read line behind them,
    // even when every chunk is kept.
    const std::size_t keep = value > 0 ? std::min(chunks, static_cast<std::size_t>(value))
                                       : std::max<std::size_t>(1, chunks / 2);
    reply.resize(keep);
}

}  // namespace

bool MemoryFaultActsOn(const Fault& fault, const std::string& command) {
    switch (fault.kind) {
        case FaultKind::PointerSkew:
        case FaultKind::CutRead:
        case FaultKind::GarbledRead:
        case FaultKind::ZeroLine:
            // Faults of other kinds are never held back here.
            return command == "D" || command == "E" || command == "F";
        default:
            return true;
    }
}

void ApplyMemoryFaults(Reply& reply, const std::vector<Fault>& faults) {
    for (const Fault& f : faults) {
        switch (f.kind) {
            case FaultKind::PointerSkew:
                if (ReplyFrame* line = LastSafeLine(reply))
                    Skew(*line, f.value != 0 ? f.value : kDefaultSkew);
                break;
            case FaultKind::GarbledRead:
                if (ReplyFrame* line = LastSafeLine(reply)) Garble(*line);
                break;
            case FaultKind::CutRead:
                Cut(reply, f.value);
                break;
            case FaultKind::ZeroLine:
                // The frame keeps its length and its ends; only the text is
                // gone, as when an adapter passes on a line it did not take.
                if (ReplyFrame* line = LastSafeLine(reply))
                    std::fill(line->data.begin(), line->data.end(), '\0');
                break;
            default:
                break;
        }
    }
}

}  // namespace vizmo::sim
