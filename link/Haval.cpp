/*
 * Computes the 5-pass, 256-bit HAVAL digest. Update gathers bytes into a 128-byte block and runs
 * Compress on each full one. Final appends padding and a length tail, then reads the digest out of
 * the eight state words. Compress runs five passes of 32 steps; each step mixes seven state words
 * through the pass's Boolean function (chosen and permuted by Phi) with one message word taken in
 * kOrder's sequence and, after the first pass, one word of kConstants. The constructor runs Reset
 * before any Update, and Final runs it again, so one object can hash several messages in turn.
 */
#include "link/Haval.h"

#include <algorithm>

namespace vizmo {

namespace {

// Besides kPasses bounding Compress's outer loop, these three values enter the digest only through
// the two packed bytes of Final's tail.
constexpr uint32_t kVersion = 1;
constexpr uint32_t kPasses = 5;
constexpr uint32_t kDigestBits = 256;

// The first 8 words of the fraction of pi start the state; the next 128 are
// the additive constants of passes 2 to 5.
constexpr std::array<uint32_t, 8> kInitial = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                              0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};

// Row p - 1 holds the 32 additive constants of pass p, for p from 1 to 4; the first pass adds
// none.
constexpr std::array<std::array<uint32_t, 32>, 4> kConstants = {{
    {{
        0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5,
        0xB5470917, 0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7,
        0xB8E1AFED, 0x6A267E96, 0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2,
        0x858EFC16, 0x636920D8, 0x71574E69, 0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658,
        0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    }},
    {{
        0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0,
        0x603A180E, 0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60,
        0xE65525F3, 0xAA55AB94, 0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34,
        0x1141E8CE, 0xA15486AF, 0x7C72E993, 0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6,
        0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    }},
    {{
        0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC,
        0xFB21A991, 0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88,
        0x23893E81, 0xD396ACC5, 0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A,
        0x9E1F9B5E, 0x21C66842, 0xF6E96C9A, 0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68,
        0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    }},
    {{
        0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619,
        0x456F9FB4, 0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6,
        0x4ED3AA62, 0x363F7706, 0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3,
        0x49F1C09B, 0x075372C9, 0x80991B7B, 0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B,
        0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
    }},
}};

// Message word order of each pass.
constexpr std::array<std::array<uint8_t, 32>, 5> kOrder = {{
    {{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
    {{5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1, 10, 4,  8,
      30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2, 25, 31, 27}},
    {{19, 9,  4, 20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
      31, 15, 7, 3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2}},
    {{24, 4,  0,  14, 2, 7,  28, 23, 26, 6,  30, 20, 18, 25, 19, 3,
      22, 11, 31, 21, 8, 27, 12, 9,  1,  29, 5,  15, 17, 10, 16, 13}},
    {{27, 3, 21, 26, 17, 11, 20, 29, 19, 0,  12, 7,  13, 8, 31, 10,
      5,  9, 14, 30, 18, 6,  28, 24, 2,  23, 16, 22, 4,  1, 25, 15}},
}};

// Rotates right; it is called only with 7 and 11, so neither shift reaches 32.
constexpr uint32_t Ror(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// The five Boolean functions, arguments named x6 .. x0 as in the design.
constexpr uint32_t F1(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                      uint32_t x0) {
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}
constexpr uint32_t F2(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                      uint32_t x0) {
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}
constexpr uint32_t F3(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                      uint32_t x0) {
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}
constexpr uint32_t F4(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                      uint32_t x0) {
    return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^
           (x2 & x6) ^ x0;
}
constexpr uint32_t F5(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                      uint32_t x0) {
    return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// Each pass feeds its function a fixed permutation of the seven words; these
// are the permutations of the 5-pass variant.
uint32_t Phi(int pass, const uint32_t* x) {
    // Compress passes only 0 to 4, so the default branch serves the fifth pass.
    switch (pass) {
        case 0:
            return F1(x[3], x[4], x[1], x[0], x[5], x[2], x[6]);
        case 1:
            return F2(x[6], x[2], x[1], x[0], x[3], x[4], x[5]);
        case 2:
            return F3(x[2], x[6], x[0], x[4], x[3], x[1], x[5]);
        case 3:
            return F4(x[1], x[5], x[3], x[2], x[0], x[4], x[6]);
        default:
            return F5(x[2], x[5], x[0], x[6], x[4], x[3], x[1]);
    }
}

}  // namespace

void WipeBytes(void* data, std::size_t size) {
    // The volatile pointer makes each store observable, so it is kept even when the buffer is
    // never read again.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

Haval256::~Haval256() {
    // sizeof state_ is 32 bytes (eight 32-bit words), whereas block_.size() below already counts
    // bytes.
    WipeBytes(state_.data(), sizeof state_);
    WipeBytes(block_.data(), block_.size());
}

void Haval256::Reset() {
    // Restores the starting chain value and wipes any bytes a previous message left in the block.
    state_ = kInitial;
    WipeBytes(block_.data(), block_.size());
    used_ = 0;
    bits_ = 0;
}

void Haval256::Compress(const uint8_t* block) {
    std::array<uint32_t, 32> w;
    // Words are read little-endian: byte 4i is the low byte of word i.
    for (std::size_t i = 0; i < 32; ++i)
        w[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
               uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
    // The passes work on a copy so that the state from before this block is still there for the
    // feed-forward at the end.
    std::array<uint32_t, 8> t = state_;
    for (int pass = 0; pass < int(kPasses); ++pass) {
        for (int i = 0; i < 32; ++i) {
            // Step i updates word 7 - i (mod 8); the others are its x6 .. x0.
            std::array<uint32_t, 7> x;
            // For i = 0, x is t[0] to t[6] and t[7] is updated; for i = 1, x starts at t[7]
            // followed by t[0] to t[5], and t[6] is updated, so the roles rotate by one each step.
            for (int j = 0; j < 7; ++j) x[std::size_t(j)] = t[std::size_t((j - i + 32) % 8)];
            uint32_t& x7 = t[std::size_t((7 - i + 32) % 8)];
            uint32_t sum = Ror(Phi(pass, x.data()), 7) + Ror(x7, 11) +
                           w[kOrder[std::size_t(pass)][std::size_t(i)]];
            if (pass > 0) sum += kConstants[std::size_t(pass - 1)][std::size_t(i)];
            x7 = sum;
        }
    }
    // Adds the block's result to the state from before it, word by word, with 32-bit wraparound.
    for (std::size_t i = 0; i < 8; ++i) state_[i] += t[i];
    WipeBytes(w.data(), sizeof w);
    WipeBytes(t.data(), sizeof t);
}

void Haval256::Update(std::span<const uint8_t> data) {
    // The length is counted before the bytes are buffered, in bits, wrapping modulo 2^64.
    bits_ += uint64_t(data.size()) * 8;
    std::size_t at = 0;
    while (at < data.size()) {
        // With 100 bytes waiting and 50 passed in, 28 bytes fill the block and it is compressed;
        // the remaining 22 start the next block.
        const std::size_t take = std::min(block_.size() - used_, data.size() - at);
        std::copy_n(data.begin() + std::ptrdiff_t(at), take,
                    block_.begin() + std::ptrdiff_t(used_));
        used_ += take;
        at += take;
        // Because a full block is compressed at once, used_ is always below 128 when Update
        // returns, which Final's padding arithmetic relies on.
        if (used_ == block_.size()) {
            Compress(block_.data());
            used_ = 0;
        }
    }
}

void Haval256::Update(std::string_view text) {
    Update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Haval256::Digest Haval256::Final() {
    // The tail: version, passes and digest length packed into two bytes, then
    // the message length in bits, little-endian; padding (a 1 byte, then
    // zeros) brings the tail to the end of a block.
    std::array<uint8_t, 10> tail{};
    // With the constants above this gives (0 << 6) | (5 << 3) | 1 = 0x29, and the next byte is 256
    // >> 2 = 64.
    tail[0] = uint8_t(((kDigestBits & 0x3) << 6) | ((kPasses & 0x7) << 3) | (kVersion & 0x7));
    tail[1] = uint8_t((kDigestBits >> 2) & 0xFF);
    // The message length in bits is written lowest byte first, counted before any padding is
    // added.
    for (std::size_t i = 0; i < 8; ++i) tail[2 + i] = uint8_t(bits_ >> (8 * i));
    const std::size_t rest = used_;
    // The 10-byte tail must end a block, so the padding brings the buffered count to 118: with 20
    // bytes waiting it adds 98, and with 120 it adds 126, which fills one block and leaves 118 in
    // the next.
    const std::size_t padding = rest < 118 ? 118 - rest : 246 - rest;
    // The largest padding is 128 (when 118 bytes are waiting), which exactly fits this array.
    std::array<uint8_t, 128> pad{};
    pad[0] = 0x01;
    const uint64_t bits = bits_;
    // The padding goes through Update so that any block it completes is compressed like message
    // data.
    Update(std::span(pad.data(), padding));
    Update(tail);
    bits_ = bits;

    Digest digest;
    // Each state word is emitted lowest byte first, word 0 first.
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t b = 0; b < 4; ++b) digest[4 * i + b] = uint8_t(state_[i] >> (8 * b));
    // Wipes the finished state and buffer and starts the object over.
    Reset();
    return digest;
}

// One-shot digest on a fresh object, which wipes itself when it goes out of scope.
Haval256::Digest Haval256::Of(std::span<const uint8_t> data) {
    Haval256 h;
    h.Update(data);
    return h.Final();
}

Haval256::Digest Haval256::Of(std::string_view text) {
    Haval256 h;
    h.Update(text);
    return h.Final();
}

}  // namespace vizmo
