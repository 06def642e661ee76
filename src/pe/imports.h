#pragma once
// Import records: IMAGE_IMPORT_DESCRIPTOR, and lookup/address table entries
// in either layout's width with what each entry stands for.

#include <cstdint>
#include <optional>

#include "pe/byte_view.h"
#include "pe/layout.h"
#include "pe/offsets.h"

namespace korvane::pe {

struct ImportDescriptor {
    std::uint32_t originalFirstThunk = 0;  // zero ends the directory
    std::uint32_t timeDateStamp = 0;
    std::uint32_t forwarderChain = 0;
    std::uint32_t name = 0;
    std::uint32_t firstThunk = 0;
};

// The descriptor at `offset`; absent when its 20 bytes are not wholly in `view`.
inline std::optional<ImportDescriptor> ReadImportDescriptor(const ByteView& view, std::uint64_t offset) {
    const std::uint8_t* p = view.at(offset, kImportDescriptorSize);
    if (!p) return std::nullopt;
    return ImportDescriptor{LoadU32(p + kDescOriginalFirstThunk), LoadU32(p + kDescTimeDateStamp),
                            LoadU32(p + kDescForwarderChain), LoadU32(p + kDescName), LoadU32(p + kDescFirstThunk)};
}

// One lookup or address table entry, `thunkSize` bytes wide; absent when it
// is not wholly in `view`.
inline std::optional<std::uint64_t> ReadThunk(const ByteView& view, std::uint64_t offset, Layout layout) {
    if (layout == Layout::Pe32Plus) return view.u64le(offset);
    const auto v = view.u32le(offset);
    if (!v) return std::nullopt;
    return std::uint64_t{*v};
}

enum class ThunkKind : std::uint8_t { ByOrdinal, ByName, Unreadable };

// What a nonzero entry stands for. PE32: by ordinal when its upper 16 bits
// are exactly 0x8000, else the whole entry is the RVA of an
// IMAGE_IMPORT_BY_NAME. PE32+: by ordinal when bit 63 is set and bits 16-62
// are clear; else by name when the upper 32 bits are zero (the RVA is the
// low 32); anything else names nothing Korvane can read.
struct ThunkEntry {
    ThunkKind kind = ThunkKind::Unreadable;
    std::uint16_t ordinal = 0;
    std::uint32_t nameRva = 0;
};

inline constexpr ThunkEntry ClassifyThunk(std::uint64_t entry, Layout layout) {
    if (layout == Layout::Pe32Plus) {
        if ((entry >> 16) == (std::uint64_t{1} << 47))
            return {ThunkKind::ByOrdinal, static_cast<std::uint16_t>(entry), 0};
        if ((entry >> 32) == 0) return {ThunkKind::ByName, 0, static_cast<std::uint32_t>(entry)};
        return {};
    }
    if ((entry >> 16) == 0x8000) return {ThunkKind::ByOrdinal, static_cast<std::uint16_t>(entry), 0};
    return {ThunkKind::ByName, 0, static_cast<std::uint32_t>(entry)};
}

}  // namespace korvane::pe
