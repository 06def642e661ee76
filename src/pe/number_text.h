#pragma once
// The number formats every view uses: eight upper-case hex digits (sixteen
// for a PE32+ image's 64-bit values), and decimal for import ordinals and
// file counts.

#include <cstdint>
#include <cstring>
#include <string>

namespace korvane {

// The two digits of every byte value, in order: "000102...FF".
struct HexPairs {
    char digits[512];
};
constexpr HexPairs MakeHexPairs() {
    HexPairs t{};
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        t.digits[2 * i] = kDigits[i >> 4];
        t.digits[2 * i + 1] = kDigits[i & 0xF];
    }
    return t;
}
inline constexpr HexPairs kHexPairs = MakeHexPairs();

// Hex8's eight digits at `out`, two from each byte: thunk lists fill three
// of these per row, and export lists one per name.
inline void PutHex8(char* out, std::uint32_t value) {
    std::memcpy(out, kHexPairs.digits + 2 * (value >> 24), 2);
    std::memcpy(out + 2, kHexPairs.digits + 2 * ((value >> 16) & 0xFF), 2);
    std::memcpy(out + 4, kHexPairs.digits + 2 * ((value >> 8) & 0xFF), 2);
    std::memcpy(out + 6, kHexPairs.digits + 2 * (value & 0xFF), 2);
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

// `digits` 16 gives Hex16's sixteen digits at `out`, anything else Hex8's
// eight of the low 32 bits; returns where they end.
inline char* PutHex(char* out, std::uint64_t value, std::uint32_t digits) {
    if (digits != 16) {
        PutHex8(out, static_cast<std::uint32_t>(value));
        return out + 8;
    }
    PutHex8(out, static_cast<std::uint32_t>(value >> 32));
    PutHex8(out + 8, static_cast<std::uint32_t>(value));
    return out + 16;
}

// `digits` 16 gives Hex16's text, anything else Hex8's of the low 32 bits.
inline void AssignHex(std::string& s, std::uint64_t value, std::uint32_t digits) {
    if (digits == 16) AssignHex16(s, value);
    else AssignHex8(s, static_cast<std::uint32_t>(value));
}

inline std::string Decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace korvane
