#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/NumberFormat.h"

// Small helpers the memory download's files share.

namespace vizmo {

class WorkerContext;

// Link states of a logger transaction as SendDataCmd reports them.
inline constexpr uint8_t kStatusDone = 9;
inline constexpr uint8_t kStatusNoAdapter = 11;
inline constexpr uint8_t kStatusDoubledEnd = 12;

// Texts that mark memory read answers.
inline constexpr std::string_view kEmptyRecord = "?;FFFFFFFFFFFFFFFF";
inline constexpr std::string_view kEmptyMark = "?;FFFFFFF";

inline std::string Hex6(uint64_t address) {
    return IntToHex(address, 6);
}

inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

inline constexpr std::string_view kZeroChunk = "@D00000000000000000";
inline constexpr std::size_t kChunkSize = 19;

// An all-zero record: a fast chunk, a raw safe line, or a measurement line
// of zeros (its three-digit fields tell it from a real record at midnight).
inline bool IsAllZero(std::string_view answer) {
    return Contains(answer, "?;0000000000000000") || Contains(answer, ";E;00:00;000;000;000;0") ||
           Contains(answer, kZeroChunk);
}

// How many chunk records the parser will take from `answer` (the same walk
// as DecodeReply's).
int ChunkCount(std::string_view answer);

// Index of the first all-zero chunk record of a fast answer with `chunks`
// chunk records; `chunks` when there is none.
int FirstZeroChunk(std::string_view answer, int chunks);

// How many all-zero chunk records the answer begins with.
int LeadingZeroChunks(std::string_view answer, int chunks);

// The address of a safe-read line: the hexadecimal digits after "@E=$" up to
// ";"; false when there are none.
bool LineAddress(std::string_view answer, uint32_t& address);

// The thread or the link is ending, the window pressed Esc, or the loop was
// told to end: no further command of a download.
bool DownloadMustStop(WorkerContext& thr);

}  // namespace vizmo
