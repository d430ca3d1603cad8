/*
 * Builds the wrong answers a misbehaving logger gives, from a seeded generator. RandomAnswer
 * frames the logger's real reply once, draws one of eight equally likely shapes and builds the
 * bytes from that framed reply, from its first text frame or from fresh noise. The helpers only
 * draw numbers and wrap text as an '@' … CR, last-byte frame. Every draw comes from the caller's
 * generator in a fixed order for each shape, which is what lets a seed replay.
 */
#include "sim/RandomAnswer.h"

#include <algorithm>

#include "sim/AdapterModel.h"
#include "sim/FrameBytes.h"

namespace vizmo::sim {

namespace {

// kShapes is not a shape but the count of the ones before it, so drawing from 0 to kShapes - 1
// picks among exactly those eight.
enum Shape { kSilence, kTimeout, kNoise, kFlood, kNoiseText, kHalfText, kCut, kWrongEnd, kShapes };

// Both bounds are inclusive: Between(random, 1, 48) can give 1 and can give 48.
std::size_t Between(std::mt19937_64& random, std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

uint8_t AnyByte(std::mt19937_64& random) {
    return static_cast<uint8_t>(Between(random, 0, 255));
}

void AppendNoise(std::mt19937_64& random, std::vector<uint8_t>& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out.push_back(AnyByte(random));
}

// Wraps text as a single last frame: '@', the text, CR and the last end byte, so a two-character
// text gives five bytes.
std::vector<uint8_t> TextFrame(const std::vector<uint8_t>& text) {
    // Sized once up front: growing a one-byte vector by a range trips a false
    // out-of-bounds warning in GCC 12's inlined copy.
    std::vector<uint8_t> frame;
    frame.reserve(text.size() + 3);
    frame.push_back('@');
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(kCr);
    frame.push_back(kLast);
    return frame;
}

// The first text frame's characters, or none.
std::vector<uint8_t> FirstText(const Reply& reply) {
    for (const ReplyFrame& f : reply)
        if (f.type == ReplyFrame::Type::Text) return {f.data.begin(), f.data.end()};
    return {};
}

}  // namespace

std::vector<uint8_t> RandomAnswer(std::mt19937_64& random, const Reply& reply) {
    const std::vector<uint8_t> right = FrameReply(reply);
    std::vector<uint8_t> out;
    switch (Between(random, 0, kShapes - 1)) {
        case kSilence:
            break;
        case kTimeout:
            out.push_back(kTimeoutCode);
            break;
        case kNoise:
            AppendNoise(random, out, Between(random, 1, 48));
            break;
        case kFlood:
            // A flood is nothing but "more" end bytes, 8 to 300 of them, with no frame for them to
            // close.
            out.assign(Between(random, 8, 300), kMore);
            break;
        case kNoiseText: {
            std::vector<uint8_t> text;
            AppendNoise(random, text, Between(random, 1, 40));
            out = TextFrame(text);
            break;
        }
        case kHalfText: {
            const std::vector<uint8_t> whole = FirstText(reply);
            // Keeps a strict prefix of the right text, 0 to size-1 characters. When the reply has
            // no text frame, nothing is kept and the frame is pure noise.
            std::vector<uint8_t> text(
                whole.begin(),
                whole.begin() + static_cast<std::ptrdiff_t>(
                                    whole.empty() ? 0 : Between(random, 0, whole.size() - 1)));
            AppendNoise(random, text, Between(random, 1, 20));
            // Noise that happens to restore the right text is spoilt again.
            if (text == whole) text.back() = static_cast<uint8_t>(~text.back());
            out = TextFrame(text);
            break;
        }
        case kCut:
            // A framed reply of one byte or none cannot be cut short, so it yields silence.
            // Otherwise 1 to size-1 bytes are kept, so at least the final byte is always missing.
            if (right.size() > 1)
                out.assign(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(Between(
                                                              random, 1, right.size() - 1)));
            break;
        case kWrongEnd:
            out = right;
            // An empty framed reply stays empty, which makes this shape silence as well.
            if (!out.empty()) {
                // Neither "last" nor "more": an end byte the adapter never sends.
                uint8_t end = AnyByte(random);
                while (end == kLast || end == kMore) end = AnyByte(random);
                out.back() = end;
            }
            break;
    }
    return out;
}

}  // namespace vizmo::sim
