#include "image/rva.h"

#include <algorithm>

#include "image/pe_layout.h"

namespace korvane {

std::optional<std::uint32_t> RvaToOffset(ByteView view, std::uint32_t e_lfanew, std::uint16_t numberOfSections,
                                         std::uint32_t rva) {
    for (std::uint32_t i = 0; i < numberOfSections; ++i) {
        const std::uint64_t at = pe::SectionHeaderOffset(e_lfanew, i);
        if (!view.contains(at, pe::kSectionHeaderSize)) return std::nullopt;
        const std::uint32_t va = *view.u32le(at + pe::kSectionVirtualAddress);
        const std::uint32_t rawSize = *view.u32le(at + pe::kSectionSizeOfRawData);
        const std::uint32_t rawPtr = *view.u32le(at + pe::kSectionPointerToRawData);
        if (rva < static_cast<std::uint32_t>(va + rawSize)) return static_cast<std::uint32_t>(rva - va + rawPtr);
    }
    return std::nullopt;
}

SectionTable::SectionTable(ByteView view, std::uint32_t e_lfanew, std::uint16_t numberOfSections) {
    runningMaxEnd_.reserve(numberOfSections);
    delta_.reserve(numberOfSections);
    std::uint32_t maxEnd = 0;
    for (std::uint32_t i = 0; i < numberOfSections; ++i) {
        const std::uint64_t at = pe::SectionHeaderOffset(e_lfanew, i);
        if (!view.contains(at, pe::kSectionHeaderSize)) break;
        const std::uint32_t va = *view.u32le(at + pe::kSectionVirtualAddress);
        const std::uint32_t rawSize = *view.u32le(at + pe::kSectionSizeOfRawData);
        const std::uint32_t rawPtr = *view.u32le(at + pe::kSectionPointerToRawData);
        maxEnd = std::max(maxEnd, static_cast<std::uint32_t>(va + rawSize));
        runningMaxEnd_.push_back(maxEnd);
        delta_.push_back(static_cast<std::uint32_t>(rawPtr - va));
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
