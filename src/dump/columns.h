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

// The number an "%08X" text shows; none for any other text (an empty cell).
inline std::optional<std::uint64_t> HexValue(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace korvane::dump
