#include "views/sections/section_rows.h"

#include "image/byte_view.h"
#include "image/number_text.h"

namespace korvane::views {

SectionRow FormatSectionRow(std::span<const std::uint8_t, pe::kSectionHeaderSize> header) {
    const std::uint8_t* h = header.data();
    // A name that uses all 8 bytes has no zero after it: never look past the field.
    std::size_t nameLength = 0;
    while (nameLength < pe::kSectionNameSize && h[nameLength] != 0) ++nameLength;
    return {
        std::string(reinterpret_cast<const char*>(h), nameLength),
        Hex8(LoadU32(h + pe::kSectionVirtualSize)),
        Hex8(LoadU32(h + pe::kSectionVirtualAddress)),
        Hex8(LoadU32(h + pe::kSectionSizeOfRawData)),
        Hex8(LoadU32(h + pe::kSectionPointerToRawData)),
        Hex8(LoadU32(h + pe::kSectionCharacteristics)),
    };
}

namespace {

std::vector<SectionRow> FormatWholeHeaders(const std::uint8_t* table, std::size_t bytes) {
    const std::size_t whole = bytes / pe::kSectionHeaderSize;
    std::vector<SectionRow> rows;
    rows.reserve(whole);
    for (std::size_t i = 0; i < whole; ++i)
        rows.push_back(FormatSectionRow(
            std::span<const std::uint8_t, pe::kSectionHeaderSize>(table + i * pe::kSectionHeaderSize,
                                                                  pe::kSectionHeaderSize)));
    return rows;
}

}  // namespace

std::vector<SectionRow> ReadSectionRows(const platform::File& file, std::uint32_t e_lfanew,
                                        std::uint16_t numberOfSections) {
    if (numberOfSections == 0) return {};
    // One read for the whole table (at most 65535 × 40 bytes): a short read at
    // the end of the file leaves out every header that is not wholly there.
    std::vector<std::uint8_t> table(std::size_t{pe::kSectionHeaderSize} * numberOfSections);
    const std::size_t got = file.readAt(pe::SectionHeaderOffset(e_lfanew, 0), table.data(), table.size());
    return FormatWholeHeaders(table.data(), got);
}

std::vector<SectionRow> SectionRowsOf(ByteView file, std::uint32_t e_lfanew, std::uint16_t numberOfSections) {
    const std::uint64_t at = pe::SectionHeaderOffset(e_lfanew, 0);
    if (!file.contains(at, 0)) return {};
    const std::uint64_t room = file.size() - at, wanted = std::uint64_t{pe::kSectionHeaderSize} * numberOfSections;
    return FormatWholeHeaders(file.data() + at, static_cast<std::size_t>(room < wanted ? room : wanted));
}

}  // namespace korvane::views
