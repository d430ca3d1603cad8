#include "sim/MemoryImage.h"

namespace vizmo::sim {

MemoryImage::Record MemoryImage::At(uint32_t address) const {
    auto it = records_.find(Align(address));
    if (it != records_.end()) return it->second;
    Record erased;
    erased.fill(0xFF);
    return erased;
}

void MemoryImage::Put(uint32_t address, const Record& record) {
    records_[Align(address)] = record;
}

void MemoryImage::Erase() {
    records_.clear();
}

bool MemoryImage::IsErased(uint32_t address) const {
    auto it = records_.find(Align(address));
    if (it == records_.end()) return true;
    for (uint8_t b : it->second)
        if (b != 0xFF) return false;
    return true;
}

}  // namespace vizmo::sim
