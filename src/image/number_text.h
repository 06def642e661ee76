#pragma once
// The two number formats every view uses: eight upper-case hex digits, and
// decimal for import ordinals and file counts.

#include <cstdint>
#include <string>

namespace korvane {

// Hex8's text written over `s`, which keeps its memory: for cells filled by
// the thousand.
inline void AssignHex8(std::string& s, std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = kDigits[value & 0xF];
    s.assign(digits, sizeof digits);
}

inline std::string Hex8(std::uint32_t value) {
    std::string s;
    AssignHex8(s, value);
    return s;
}

inline std::string Decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace korvane
