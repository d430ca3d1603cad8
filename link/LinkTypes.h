#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vizmo {

// Frame buffer of the link: the outgoing frame, and after a command the status
// byte at position 0 and the answer from position 1.
inline constexpr std::size_t kBufSize = 558;
using FrameBuffer = std::array<uint8_t, kBufSize>;

// State of a logger transaction. The numeric values are reported to the
// worker, which counts xFinal (9) as success.
enum class TransactionState : uint8_t {
    xStart = 0,
    xPesCip = 1,
    xUx = 2,
    xTestTux = 3,
    xPutText = 4,
    xWaitForSpace = 5,
    xRepeat = 6,
    xSetState = 7,
    xTimeOut = 8,
    xFinal = 9,
    xTerminated = 10,
    xNoAdapter = 11,
    xJRNBug = 12,
    xErrorRespond = 13,
};

// One version group of an adapter firmware container.
struct FirmwareTableEntry {
    uint8_t hw = 0;
    uint8_t fw = 0;
    int fwcount = 0;
};

// What sets one generation of the link apart from another. The defaults are
// the program's link; the adapter library's link is an earlier generation with
// a smaller frame buffer and no doubled-end state.
struct LinkProfile {
    // Bytes of the frame buffer the link uses: frames written, answers read.
    std::size_t frameSize = kBufSize;
    // Whether a command text of more fields than frameSize is refused (with
    // a note) instead of sent in part.
    bool refuseLongFrames = false;
    // How long the lines stay down before the port is closed.
    uint64_t closeWaitMs = 2;
    // The text of the error a write that does not complete raises; two
    // numbers: bytes written, bytes meant.
    const char* writeFailure = "Length of the written buffer %d using FT_WRITE <> (length(fBuf)=%d";
    // Whether xJRNBug exists: without it xErrorRespond is reported as 12.
    bool doubledEndState = true;
};

// Callbacks of the link. All run on the thread that calls the link; an empty
// one is skipped.
using MessageHandler = std::function<void(const std::string& message)>;
using ProgressHandler = std::function<void(int position)>;
using ByteHandler = std::function<void(uint8_t b)>;
using HeartbeatHandler = std::function<void()>;

}  // namespace vizmo
