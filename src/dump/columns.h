#pragma once
// The columns of the two tables korvane-dump prints: the viewer's captions,
// the names scripts know them by, and which hold a number's text.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "views/imports/import_walk.h"
#include "views/sections/section_rows.h"

namespace korvane::dump {

struct Column {
    std::string_view key;
    std::string_view caption;
    bool numeric;
};

inline constexpr std::array<Column, views::kSectionColumns> kSectionColumns = {{
    {"Name", views::kSectionColumnCaptions[0], false},
    {"VirtualSize", views::kSectionColumnCaptions[1], true},
    {"VirtualAddress", views::kSectionColumnCaptions[2], true},
    {"SizeOfRawData", views::kSectionColumnCaptions[3], true},
    {"PointerToRawData", views::kSectionColumnCaptions[4], true},
    {"Characteristics", views::kSectionColumnCaptions[5], true},
}};

inline constexpr std::array<Column, 4> kThunkColumns = {{
    {"HintNameArray", imports::kThunkColumnCaptions[0], true},
    {"Hint", imports::kThunkColumnCaptions[1], true},
    {"Name", imports::kThunkColumnCaptions[2], false},
    {"ImportAddressTable", imports::kThunkColumnCaptions[3], true},
}};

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
