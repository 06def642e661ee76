#pragma once
// The two number formats every view uses: eight upper-case hex digits, and
// decimal for import ordinals and file counts.

#include <cstdint>
#include <string>

namespace korvane {

inline std::string Hex8(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return s;
}

inline std::string Decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace korvane
