#pragma once

#include <cstdint>
#include <memory>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"

namespace vizmo::pontex {

// The library's link is the program's protocol in an earlier generation:
//   - an 80-byte frame buffer, and command texts longer than that refused
//     with a note rather than sent in part;
//   - the handle reads 0 when closed (all bits set only after CloseHardware),
//     so a closed link lists every device when asked to count them;
//   - the lines stay down 1 ms before closing;
//   - its own text for a write that does not complete;
//   - no doubled-end transaction state, so the answer-reader failure is 12;
//   - its own opening sequence over the D2XX driver (see D2xxTransport).
LinkProfile Profile();

inline constexpr uintptr_t kClosed = Transport::kNoAdapter;
// What CloseHardware leaves.
inline constexpr uintptr_t kReleased = Transport::kPortClosed;

// The library's link over the given driver binding, closed.
std::unique_ptr<AdapterLink> MakeLink(std::shared_ptr<D2xxBinding> binding);

}  // namespace vizmo::pontex
