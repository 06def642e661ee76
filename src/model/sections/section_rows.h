#pragma once
// What the "Section Headers" list shows: one row of six texts per section
// header, decided from the header's 40 bytes.

#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/sections.h"
#include "platform/file/file.h"

namespace korvane::views {

inline constexpr int kSectionColumns = 6;
inline constexpr int kSectionCharacteristicsColumn = 5;
using SectionRow = std::array<std::string, kSectionColumns>;
// The list's column captions, in order.
inline constexpr std::array<std::string_view, kSectionColumns> kSectionColumnCaptions = {
    "Name", "Virtual Size", "Virtual Offset", "Raw Size", "Raw Offset", "Characteristics"};

// Name (8-bit bytes up to the first zero, at most 8), then "%08X" of
// VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData and Characteristics.
SectionRow FormatSectionRow(const pe::SectionHeader& header);

// Hands `each` the first `numberOfSections` headers of the table at file
// offset `tableOffset`, in table order, read through the open file. Only
// headers that lie wholly inside the file are read; the list stops at the
// first one that does not. No header is kept: a fill of 65535 rows makes
// its cells straight from each. `head` is the file's first bytes where they
// were read already: a table wholly inside them is taken from there.
void ForEachSectionHeader(const platform::File& file, std::uint64_t tableOffset, std::uint16_t numberOfSections,
                          const std::function<void(const pe::SectionHeader&)>& each,
                          std::span<const std::uint8_t> head = {});

// The same headers, kept.
std::vector<pe::SectionHeader> ReadSectionHeaders(const platform::File& file, std::uint64_t tableOffset,
                                                  std::uint16_t numberOfSections,
                                                  std::span<const std::uint8_t> head = {});

// One row per header, in table order.
std::vector<SectionRow> SectionRows(std::span<const pe::SectionHeader> headers);

}  // namespace korvane::views
