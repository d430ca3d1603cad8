/*
 * Keeps flash contents in 4 KB pages made on demand. Reads of space with no page give 0xFF, the
 * first write creates the page table and the page, and Erase drops them all.
 */
#include "sim/MemoryImage.h"

#include <algorithm>

namespace vizmo::sim {

MemoryImage::Record MemoryImage::At(uint32_t address) const {
    Record record;
    const uint32_t a = Align(address);
    const uint32_t page = a / kPageSize;
    // Before any write pages_ is empty, so the size test also covers memory that was never
    // written.
    if (page >= pages_.size() || pages_[page].empty()) {
        record.fill(0xFF);
        return record;
    }
    // A record never crosses a page: the page size is a multiple of 8 and a is record-aligned.
    std::copy_n(pages_[page].begin() + a % kPageSize, kRecordSize, record.begin());
    return record;
}

void MemoryImage::Put(uint32_t address, const Record& record) {
    const uint32_t a = Align(address);
    if (pages_.empty()) pages_.resize(kSize / kPageSize);
    std::vector<uint8_t>& page = pages_[a / kPageSize];
    // A new page starts erased, so the bytes around the first record read as 0xFF.
    if (page.empty()) page.assign(kPageSize, 0xFF);
    std::copy(record.begin(), record.end(), page.begin() + a % kPageSize);
}

void MemoryImage::Erase() {
    pages_.clear();
}

bool MemoryImage::IsErased(uint32_t address) const {
    const Record r = At(address);
    return std::all_of(r.begin(), r.end(), [](uint8_t b) { return b == 0xFF; });
}

}  // namespace vizmo::sim
