#pragma once
// Section header records: one decoder for the 40 bytes of IMAGE_SECTION_HEADER,
// used by the section list, RVA translation and the exports alike.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pe/byte_view.h"
#include "pe/offsets.h"

namespace korvane::pe {

struct SectionHeader {
    std::array<char, kSectionNameSize> name{};  // not zero-terminated when all 8 bytes are used
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
    std::uint32_t pointerToRelocations = 0;
    std::uint32_t pointerToLinenumbers = 0;
    std::uint16_t numberOfRelocations = 0;
    std::uint16_t numberOfLinenumbers = 0;
    std::uint32_t characteristics = 0;

    // The name's bytes up to the first zero, at most 8: never past the field.
    std::string_view nameText() const {
        std::size_t n = 0;
        while (n < name.size() && name[n] != 0) ++n;
        return {name.data(), n};
    }
};

// The 40 bytes at `p`, which the caller has checked lie in its buffer.
SectionHeader DecodeSectionHeader(const std::uint8_t* p);

// Header `index` of the table at `tableOffset` in `view`; absent when its 40
// bytes do not lie wholly inside the view.
inline std::optional<SectionHeader> ReadSectionHeader(const ByteView& view, std::uint64_t tableOffset,
                                                      std::uint32_t index) {
    const std::uint8_t* p = view.at(SectionHeaderOffset(tableOffset, index), kSectionHeaderSize);
    if (!p) return std::nullopt;
    return DecodeSectionHeader(p);
}

}  // namespace korvane::pe
