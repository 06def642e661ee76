#pragma once
// The number formats every view uses: eight upper-case hex digits (sixteen
// for a PE32+ image's 64-bit values), and decimal for import ordinals and
// file counts.

#include <cstdint>
#include <string>

namespace korvane {

// Hex8's eight digits at `out`. Each nibble is spread into a byte of its own
// and turned into its digit in all eight bytes at once: thunk lists fill
// three of these per row.
inline void PutHex8(char* out, std::uint32_t value) {
    std::uint64_t x = value;
    x = ((x & 0xFFFF0000u) << 16) | (x & 0xFFFFu);
    x = ((x & 0x0000FF000000FF00u) << 8) | (x & 0x000000FF000000FFu);
    x = ((x & 0x00F000F000F000F0u) << 4) | (x & 0x000F000F000F000Fu);  // byte k holds nibble k
    const std::uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;  // nibbles from 0xA
    x += 0x3030303030303030u + letters * ('A' - '9' - 1);
    // The most significant nibble is written first.
    for (int i = 7; i >= 0; --i, x >>= 8) out[i] = static_cast<char>(x & 0xFF);
}

// Hex8's text written over `s`, which keeps its memory: for cells filled by
// the thousand.
inline void AssignHex8(std::string& s, std::uint32_t value) {
    s.resize(8);
    PutHex8(s.data(), value);
}

inline std::string Hex8(std::uint32_t value) {
    std::string s;
    AssignHex8(s, value);
    return s;
}

// Sixteen digits, "%016X" of a 64-bit value: a PE32+ image's addresses.
inline void AssignHex16(std::string& s, std::uint64_t value) {
    s.resize(16);
    PutHex8(s.data(), static_cast<std::uint32_t>(value >> 32));
    PutHex8(s.data() + 8, static_cast<std::uint32_t>(value));
}

inline std::string Hex16(std::uint64_t value) {
    std::string s;
    AssignHex16(s, value);
    return s;
}

// `digits` 16 gives Hex16's text, anything else Hex8's of the low 32 bits.
inline void AssignHex(std::string& s, std::uint64_t value, std::uint32_t digits) {
    if (digits == 16) AssignHex16(s, value);
    else AssignHex8(s, static_cast<std::uint32_t>(value));
}

inline std::string Decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace korvane
