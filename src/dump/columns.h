#pragma once
// The columns of the two tables korvane-dump prints: the viewer's captions,
// the names scripts know them by, and which hold a number's text.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/exports/export_walk.h"
#include "model/imports/import_walk.h"
#include "model/sections/section_rows.h"

namespace korvane::dump {

struct Column {
    std::string_view key;
    std::string_view caption;
    bool numeric;
    // Its width in the text format, whatever the cells: at least the
    // caption's, and room for the usual names.
    std::size_t width;
};

inline constexpr std::array<Column, views::kSectionColumns> kSectionColumns = {{
    {"Name", views::kSectionColumnCaptions[0], false, 8},
    {"VirtualSize", views::kSectionColumnCaptions[1], true, 12},
    {"VirtualAddress", views::kSectionColumnCaptions[2], true, 14},
    {"SizeOfRawData", views::kSectionColumnCaptions[3], true, 8},
    {"PointerToRawData", views::kSectionColumnCaptions[4], true, 10},
    {"Characteristics", views::kSectionColumnCaptions[5], true, 15},
}};

inline constexpr std::array<Column, 4> kThunkColumns = {{
    {"HintNameArray", imports::kThunkColumnCaptions[0], true, 15},
    {"Hint", imports::kThunkColumnCaptions[1], true, 8},
    {"Name", imports::kThunkColumnCaptions[2], false, 32},
    {"ImportAddressTable", imports::kThunkColumnCaptions[3], true, 20},
}};

// The export list: its JSON keys are the rows' own (text and JSON write
// their rows from the table itself); an ordinal of up to seven digits and
// "(orphaned)" fit their columns.
inline constexpr std::array<Column, exports::kExportColumns> kExportListColumns = {{
    {"ordinal", exports::kExportColumnCaptions[0], true, 7},
    {"rva", exports::kExportColumnCaptions[1], true, 10},
    {"name", exports::kExportColumnCaptions[2], false, 32},
    {"forwarder", exports::kExportColumnCaptions[3], false, 0},
}};

// The numbers behind a section row's columns after its Name, in their order.
inline std::array<std::uint32_t, views::kSectionColumns - 1> SectionNumbers(const pe::SectionHeader& h) {
    return {h.virtualSize, h.virtualAddress, h.sizeOfRawData, h.pointerToRawData, h.characteristics};
}

// The number behind column `column` of a section row, from its header.
inline std::optional<std::uint64_t> SectionValue(const pe::SectionHeader& h, std::size_t column) {
    switch (column) {
    case 1: return h.virtualSize;
    case 2: return h.virtualAddress;
    case 3: return h.sizeOfRawData;
    case 4: return h.pointerToRawData;
    case 5: return h.characteristics;
    default: return std::nullopt;
    }
}

// The number behind column `column` of a thunk row; none where the row shows none.
inline std::optional<std::uint64_t> ThunkValue(const imports::ThunkRowValues& v, std::size_t column) {
    switch (column) {
    case 0: return v.entry;
    case 1: return v.hasHint ? std::optional<std::uint64_t>(v.hint) : std::nullopt;
    case 3: return v.hasAddress ? std::optional<std::uint64_t>(v.address) : std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace korvane::dump
