#pragma once
// What the "Section Headers" list shows: one row of six texts per section
// header, decided from the header's 40 bytes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pe/sections.h"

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

}  // namespace korvane::views
