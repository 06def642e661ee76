#pragma once
// Tests over eight bytes at once, for the writers' question "does anything
// in this text need escaping?", asked of millions of short names. Each mask
// has a byte's high bit set somewhere exactly when some byte is of the kind
// (which bytes are flagged is not exact, only whether any is).

#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvane::dump::scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;

// Some byte below `n` (at most 0x80).
inline std::uint64_t Below(std::uint64_t x, std::uint8_t n) { return (x - kOnes * n) & ~x & kHigh; }
// Some byte equal to `c`.
inline std::uint64_t Equal(std::uint64_t x, std::uint8_t c) {
    const std::uint64_t y = x ^ (kOnes * c);
    return (y - kOnes) & ~y & kHigh;
}
// Some byte from 0x80 up.
inline std::uint64_t FromHigh(std::uint64_t x) { return x & kHigh; }
// Some byte from 0x7F up.
inline std::uint64_t From7F(std::uint64_t x) { return ((x + kOnes) | x) & kHigh; }

// True when `flagged` finds nothing in `bytes`; a short last part is padded
// with spaces, which no caller flags.
template <class Flagged>
bool NoneFlagged(std::string_view bytes, Flagged flagged) {
    std::size_t i = 0;
    std::uint64_t x;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::memcpy(&x, bytes.data() + i, 8);
        if (flagged(x)) return false;
    }
    if (i == bytes.size()) return true;
    x = kOnes * ' ';
    std::memcpy(&x, bytes.data() + i, bytes.size() - i);
    return !flagged(x);
}

}  // namespace korvane::dump::scan
