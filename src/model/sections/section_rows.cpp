#include "model/sections/section_rows.h"

#include <algorithm>
#include <cstring>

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

bool TableInHead(std::uint64_t tableOffset, std::size_t tableSize, std::span<const std::uint8_t> head) {
    return tableOffset <= head.size() && tableSize <= head.size() - tableOffset;
}

// How many of the first `numberOfSections` headers to read: all of them from
// `head`, else as many as the file can hold whole now (a count in a damaged
// header can ask for far more than the file has).
std::size_t HeadersToRead(const platform::File& file, std::uint64_t tableOffset, std::uint16_t numberOfSections,
                          std::span<const std::uint8_t> head) {
    if (TableInHead(tableOffset, std::size_t{pe::kSectionHeaderSize} * numberOfSections, head)) return numberOfSections;
    const std::uint64_t size = file.size();
    const std::uint64_t room = tableOffset < size ? size - tableOffset : 0;
    return static_cast<std::size_t>(std::min<std::uint64_t>(numberOfSections, room / pe::kSectionHeaderSize));
}

}  // namespace

void ForEachSectionHeader(const platform::File& file, std::uint64_t tableOffset, std::uint16_t numberOfSections,
                          const std::function<void(const pe::SectionHeader&)>& each,
                          std::span<const std::uint8_t> head) {
    if (numberOfSections == 0) return;
    const std::size_t count = HeadersToRead(file, tableOffset, numberOfSections, head);
    if (count == 0) return;
    // One read for the whole table (at most 65535 x 40 bytes): a short read
    // (the file cut since its size was taken) leaves out every header that is
    // not wholly there.
    std::vector<std::uint8_t> table(std::size_t{pe::kSectionHeaderSize} * count);
    std::size_t got = 0;
    if (TableInHead(tableOffset, table.size(), head)) {
        std::memcpy(table.data(), head.data() + tableOffset, table.size());
        got = table.size();
    } else {
        got = file.readAt(tableOffset, table.data(), table.size());
    }
    const std::size_t whole = got / pe::kSectionHeaderSize;
    for (std::size_t i = 0; i < whole; ++i) each(pe::DecodeSectionHeader(table.data() + i * pe::kSectionHeaderSize));
}

std::vector<pe::SectionHeader> ReadSectionHeaders(const platform::File& file, std::uint64_t tableOffset,
                                                  std::uint16_t numberOfSections, std::span<const std::uint8_t> head) {
    std::vector<pe::SectionHeader> headers;
    headers.reserve(HeadersToRead(file, tableOffset, numberOfSections, head));
    ForEachSectionHeader(
        file, tableOffset, numberOfSections, [&headers](const pe::SectionHeader& h) { headers.push_back(h); }, head);
    return headers;
}

std::vector<SectionRow> SectionRows(std::span<const pe::SectionHeader> headers) {
    std::vector<SectionRow> rows;
    rows.reserve(headers.size());
    for (const pe::SectionHeader& h : headers) rows.push_back(FormatSectionRow(h));
    return rows;
}

}  // namespace korvane::views
