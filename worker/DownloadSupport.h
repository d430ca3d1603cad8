#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/NumberFormat.h"

// Small helpers the memory download's files share.

namespace vizmo {

class Thr;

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

// The address of a safe-read line: the hexadecimal digits after "@E=$" up to
// ";"; false when there are none.
bool LineAddress(std::string_view answer, uint32_t& address);

// The thread or the link is ending, the window pressed Esc, or the loop was
// told to end: no further command of a download.
bool DownloadMustStop(Thr& thr);

}  // namespace vizmo
