#pragma once
// What the "Section Headers" list shows: one row of six texts per section
// header, decided from the header's 40 bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pe/sections.h"
#include "platform/file/file.h"

namespace korvane::views {

inline constexpr int kSectionColumns = 6;
using SectionRow = std::array<std::string, kSectionColumns>;
// The list's column captions, in order.
inline constexpr std::array<std::string_view, kSectionColumns> kSectionColumnCaptions = {
    "Name", "Virtual Size", "Virtual Offset", "Raw Size", "Raw Offset", "Characteristics"};

// Name (8-bit bytes up to the first zero, at most 8), then "%08X" of
// VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData and Characteristics.
SectionRow FormatSectionRow(const pe::SectionHeader& header);

// The first `numberOfSections` headers of the table at file offset
// `tableOffset`, read through the open file. Only headers that lie wholly
// inside the file are read; the list stops at the first one that does not.
std::vector<pe::SectionHeader> ReadSectionHeaders(const platform::File& file, std::uint64_t tableOffset,
                                                  std::uint16_t numberOfSections);

// One row per header, in table order.
std::vector<SectionRow> SectionRows(std::span<const pe::SectionHeader> headers);

}  // namespace korvane::views
