#pragma once
// RVA to file offset through the section table.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/byte_view.h"

namespace korvane {

// Walks the first `numberOfSections` headers at e_lfanew + 248 in table order;
// the first header whose VirtualAddress + SizeOfRawData (wrapping) lies above
// the RVA wins, and gives RVA - VirtualAddress + PointerToRawData (wrapping).
// Only that upper bound is tested. No offset when no header matches; the walk
// also ends, with no offset, at a header that does not lie wholly in the file.
// The offset is not checked against the file size: readers check it.
std::optional<std::uint32_t> RvaToOffset(ByteView view, std::uint32_t e_lfanew, std::uint16_t numberOfSections,
                                         std::uint32_t rva);

// The same translation, prepared once per image so each lookup is a binary
// search rather than a table walk. Because a header matches when its end lies
// above the RVA, the first match is the first header whose running maximum of
// ends lies above it, and that running maximum never decreases.
class SectionTable {
public:
    SectionTable() = default;
    SectionTable(ByteView view, std::uint32_t e_lfanew, std::uint16_t numberOfSections);

    std::optional<std::uint32_t> rvaToOffset(std::uint32_t rva) const;
    // Headers that lie wholly inside the file, at most numberOfSections.
    std::uint32_t readableHeaders() const { return static_cast<std::uint32_t>(delta_.size()); }

private:
    std::vector<std::uint32_t> runningMaxEnd_;
    std::vector<std::uint32_t> delta_;  // PointerToRawData - VirtualAddress, wrapping
};

}  // namespace korvane
