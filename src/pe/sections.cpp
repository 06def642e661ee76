#include "pe/sections.h"

#include <algorithm>

namespace korvane::pe {

SectionHeader DecodeSectionHeader(const std::uint8_t* p) {
    SectionHeader h;
    std::copy(p, p + kSectionNameSize, reinterpret_cast<std::uint8_t*>(h.name.data()));
    h.virtualSize = LoadU32(p + kSectionVirtualSize);
    h.virtualAddress = LoadU32(p + kSectionVirtualAddress);
    h.sizeOfRawData = LoadU32(p + kSectionSizeOfRawData);
    h.pointerToRawData = LoadU32(p + kSectionPointerToRawData);
    h.pointerToRelocations = LoadU32(p + kSectionPointerToRelocations);
    h.pointerToLinenumbers = LoadU32(p + kSectionPointerToLinenumbers);
    h.numberOfRelocations = LoadU16(p + kSectionNumberOfRelocations);
    h.numberOfLinenumbers = LoadU16(p + kSectionNumberOfLinenumbers);
    h.characteristics = LoadU32(p + kSectionCharacteristics);
    return h;
}

}  // namespace korvane::pe
