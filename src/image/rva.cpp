#include "image/rva.h"

#include <algorithm>

namespace korvane {

std::optional<std::uint32_t> RvaToOffset(ByteView view, std::uint64_t tableOffset, std::uint16_t numberOfSections,
                                         std::uint32_t rva) {
    for (std::uint32_t i = 0; i < numberOfSections; ++i) {
        const auto h = pe::ReadSectionHeader(view, tableOffset, i);
        if (!h) return std::nullopt;
        if (rva < static_cast<std::uint32_t>(h->virtualAddress + h->sizeOfRawData))
            return static_cast<std::uint32_t>(rva - h->virtualAddress + h->pointerToRawData);
    }
    return std::nullopt;
}

SectionTable::SectionTable(ByteView view, std::uint64_t tableOffset, std::uint16_t numberOfSections) {
    runningMaxEnd_.reserve(numberOfSections);
    delta_.reserve(numberOfSections);
    std::uint32_t maxEnd = 0;
    for (std::uint32_t i = 0; i < numberOfSections; ++i) {
        const auto h = pe::ReadSectionHeader(view, tableOffset, i);
        if (!h) break;
        maxEnd = std::max(maxEnd, static_cast<std::uint32_t>(h->virtualAddress + h->sizeOfRawData));
        runningMaxEnd_.push_back(maxEnd);
        delta_.push_back(static_cast<std::uint32_t>(h->pointerToRawData - h->virtualAddress));
    }
}

bool SectionTable::search(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const {
    const auto it = std::upper_bound(runningMaxEnd_.begin(), runningMaxEnd_.end(), rva);
    if (it == runningMaxEnd_.end()) return false;
    hint = static_cast<std::size_t>(it - runningMaxEnd_.begin());
    offset = rva + delta_[hint];
    return true;
}

}  // namespace korvane
