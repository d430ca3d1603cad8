#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vizmo::sim {

// A logger's flash memory: 24-bit byte addresses, one record per 8 bytes, and
// the pointers the logger keeps beside it. Erased flash reads as 0xFF; the
// bytes are held in pages that come into being at their first write, so an
// empty memory costs nothing and a full one 4 MB. Record encodings are in
// sim/MemoryRecord.h.
class MemoryImage {
  public:
    static constexpr uint32_t kSize = 0x400000;
    static constexpr uint32_t kRecordSize = 8;
    static constexpr uint32_t kTopRecord = kSize - kRecordSize;  // 0x3FFFF8
    using Record = std::array<uint8_t, kRecordSize>;

    // The record at address (rounded down to a record boundary, wrapped into
    // the memory).
    Record At(uint32_t address) const;
    void Put(uint32_t address, const Record& record);
    void Erase();
    bool IsErased(uint32_t address) const;

    uint32_t endPointer = 0;   // "P": first free address
    uint32_t bookmark = 0;     // "B": where the last download ended
    uint32_t readPointer = 0;  // "S": where the next memory read starts
    // Bit 23 of the "B" answer: the logger asks to be read from its bookmark.
    bool readFromBookmark = false;

  private:
    static constexpr uint32_t kPageSize = 0x1000;
    static uint32_t Align(uint32_t address) { return (address % kSize) & ~(kRecordSize - 1); }
    // kSize / kPageSize pages once anything was written; an empty page is
    // erased flash.
    std::vector<std::vector<uint8_t>> pages_;
};

}  // namespace vizmo::sim
