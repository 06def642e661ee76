#include "views/sections/section_rows.h"

#include <algorithm>

#include "pe/number_text.h"

namespace korvane::views {

SectionRow FormatSectionRow(const pe::SectionHeader& h) {
    return {
        std::string(h.nameText()),
        Hex8(h.virtualSize),
        Hex8(h.virtualAddress),
        Hex8(h.sizeOfRawData),
        Hex8(h.pointerToRawData),
        Hex8(h.characteristics),
    };
}

namespace {

// How many of the first `numberOfSections` headers the file can hold whole
// now: a count in a damaged header can ask for far more than the file has.
std::size_t HeadersInFile(const platform::File& file, std::uint64_t tableOffset, std::uint16_t numberOfSections) {
    const std::uint64_t size = file.size();
    const std::uint64_t room = tableOffset < size ? size - tableOffset : 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(numberOfSections, room / pe::kSectionHeaderSize));
}

}  // namespace

void ForEachSectionHeader(const platform::File& file, std::uint64_t tableOffset, std::uint16_t numberOfSections,
                          const std::function<void(const pe::SectionHeader&)>& each) {
    const std::size_t count = HeadersInFile(file, tableOffset, numberOfSections);
    if (count == 0) return;
    // One read for the whole table (at most 65535 x 40 bytes): a short read
    // (the file cut since its size was taken) leaves out every header that is
    // not wholly there.
    std::vector<std::uint8_t> table(std::size_t{pe::kSectionHeaderSize} * count);
    const std::size_t got = file.readAt(tableOffset, table.data(), table.size());
    const std::size_t whole = got / pe::kSectionHeaderSize;
    for (std::size_t i = 0; i < whole; ++i) each(pe::DecodeSectionHeader(table.data() + i * pe::kSectionHeaderSize));
}

std::vector<pe::SectionHeader> ReadSectionHeaders(const platform::File& file, std::uint64_t tableOffset,
                                                  std::uint16_t numberOfSections) {
    std::vector<pe::SectionHeader> headers;
    headers.reserve(HeadersInFile(file, tableOffset, numberOfSections));
    ForEachSectionHeader(file, tableOffset, numberOfSections,
                         [&headers](const pe::SectionHeader& h) { headers.push_back(h); });
    return headers;
}

std::vector<SectionRow> SectionRows(std::span<const pe::SectionHeader> headers) {
    std::vector<SectionRow> rows;
    rows.reserve(headers.size());
    for (const pe::SectionHeader& h : headers) rows.push_back(FormatSectionRow(h));
    return rows;
}

}  // namespace korvane::views
