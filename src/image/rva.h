#pragma once
// RVA to file offset through the section table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/byte_view.h"
#include "pe/sections.h"

namespace korvane {

// Walks the first `numberOfSections` headers of the section table at file
// offset `tableOffset` (e_lfanew + the layout's NT headers size) in table order;
// the first header whose VirtualAddress + SizeOfRawData (wrapping) lies above
// the RVA wins, and gives RVA - VirtualAddress + PointerToRawData (wrapping).
// Only that upper bound is tested. No offset when no header matches; the walk
// also ends, with no offset, at a header that does not lie wholly in the file.
// The offset is not checked against the file size: readers check it.
std::optional<std::uint32_t> RvaToOffset(ByteView view, std::uint64_t tableOffset, std::uint16_t numberOfSections,
                                         std::uint32_t rva);

// The same translation, prepared once per image so each lookup is a binary
// search rather than a table walk. Because a header matches when its end lies
// above the RVA, the first match is the first header whose running maximum of
// ends lies above it, and that running maximum never decreases.
class SectionTable {
public:
    SectionTable() = default;
    SectionTable(ByteView view, std::uint64_t tableOffset, std::uint16_t numberOfSections);

    std::optional<std::uint32_t> rvaToOffset(std::uint32_t rva) const {
        std::size_t hint = 0;
        std::uint32_t offset = 0;
        if (!rvaToOffset(rva, hint, offset)) return std::nullopt;
        return offset;
    }
    // The same answer into `offset` (false for none), tried first at header
    // `hint` (any value will do) and leaving there the header that matched:
    // the RVAs of one table nearly always fall in one section, so a walk that
    // keeps its hint searches once rather than per RVA.
    bool rvaToOffset(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const {
        // Header `hint` is the binary search's answer exactly when it is the
        // first whose running maximum lies above the RVA.
        if (hint < runningMaxEnd_.size() && rva < runningMaxEnd_[hint] &&
            (hint == 0 || runningMaxEnd_[hint - 1] <= rva)) {
            offset = rva + delta_[hint];
            return true;
        }
        return search(rva, hint, offset);
    }
    // Headers that lie wholly inside the file, at most numberOfSections.
    std::uint32_t readableHeaders() const { return static_cast<std::uint32_t>(delta_.size()); }

private:
    bool search(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const;

    std::vector<std::uint32_t> runningMaxEnd_;
    std::vector<std::uint32_t> delta_;  // PointerToRawData - VirtualAddress, wrapping
};

}  // namespace korvane
