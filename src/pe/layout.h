#pragma once
// The two shapes of the NT headers: PE32 (optional-header Magic 0x10B, and
// every image whose Magic says nothing else) and PE32+ (Magic 0x20B). Code
// that needs the difference asks the image's layout once, here.

#include <cstdint>
#include <string_view>

namespace korvane::pe {

enum class Layout : std::uint8_t { Pe32, Pe32Plus };

struct LayoutTraits {
    Layout layout;
    std::string_view name;          // "PE32" or "PE32+"
    std::uint32_t ntHeadersSize;    // signature, file header, optional header with 16 directories
    std::uint32_t imageBaseOffset;  // from the start of the NT headers
    std::uint32_t imageBaseSize;    // 4 or 8 bytes
    std::uint32_t dataDirectoryOffset;
    std::uint32_t thunkSize;  // one lookup or address table entry
    std::uint32_t hexDigits;  // how wide the layout's addresses are shown
};

inline constexpr LayoutTraits kPe32Traits{Layout::Pe32, "PE32", 248, 0x34, 4, 0x78, 4, 8};
inline constexpr LayoutTraits kPe32PlusTraits{Layout::Pe32Plus, "PE32+", 264, 0x30, 8, 0x88, 8, 16};

inline constexpr const LayoutTraits& Traits(Layout layout) {
    return layout == Layout::Pe32Plus ? kPe32PlusTraits : kPe32Traits;
}

inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;

// Only Magic 0x20B is read as PE32+; 0x10B, a ROM image's 0x107 and any
// damaged value keep the 32-bit layout.
inline constexpr Layout LayoutOfMagic(std::uint16_t magic) {
    return magic == kPe32PlusMagic ? Layout::Pe32Plus : Layout::Pe32;
}

// The most bytes any layout's NT headers take: the size of the header copy.
inline constexpr std::uint32_t kMaxNtHeadersSize = kPe32PlusTraits.ntHeadersSize;

}  // namespace korvane::pe
