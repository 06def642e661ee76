#pragma once
// What the "Section Headers" list shows: one row of six texts per section
// header, decided from the header's 40 bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/byte_view.h"
#include "image/pe_layout.h"
#include "platform/file/file.h"

namespace korvane::views {

inline constexpr int kSectionColumns = 6;
using SectionRow = std::array<std::string, kSectionColumns>;
// The list's column captions, in order.
inline constexpr std::array<std::string_view, kSectionColumns> kSectionColumnCaptions = {
    "Name", "Virtual Size", "Virtual Offset", "Raw Size", "Raw Offset", "Characteristics"};

// Name (8-bit bytes up to the first zero, at most 8), then "%08X" of
// VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData and Characteristics.
SectionRow FormatSectionRow(std::span<const std::uint8_t, pe::kSectionHeaderSize> header);

// The rows of the first `numberOfSections` headers of the table at
// e_lfanew + 248, read through the open file. Only headers that lie wholly
// inside the file give rows; the list stops at the first one that does not.
std::vector<SectionRow> ReadSectionRows(const platform::File& file, std::uint32_t e_lfanew,
                                        std::uint16_t numberOfSections);

// The same rows from bytes already in memory that hold the whole file.
std::vector<SectionRow> SectionRowsOf(ByteView file, std::uint32_t e_lfanew, std::uint16_t numberOfSections);

}  // namespace korvane::views
