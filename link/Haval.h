#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vizmo {

// HAVAL message digest with a 256-bit result and 5 passes, the variant the
// adapter firmware containers derive their key with. No system library offers
// the 5-pass variant, so it lives here.
//
// The internal state holds key material while a key is being derived, so it
// is wiped when the object goes and after Final.
class Haval256 {
  public:
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<uint8_t, kDigestSize>;

    Haval256() { Reset(); }
    ~Haval256();
    Haval256(const Haval256&) = delete;
    Haval256& operator=(const Haval256&) = delete;

    void Update(std::span<const uint8_t> data);
    void Update(std::string_view text);
    // The digest of everything passed to Update since construction or the last
    // Final; the object then starts over.
    Digest Final();

    static Digest Of(std::span<const uint8_t> data);
    static Digest Of(std::string_view text);

  private:
    void Reset();
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 128> block_{};
    std::size_t used_ = 0;  // bytes waiting in block_
    uint64_t bits_ = 0;     // message length so far
};

// Overwrites a buffer so that the compiler cannot drop the stores as dead.
void WipeBytes(void* data, std::size_t size);

}  // namespace vizmo
