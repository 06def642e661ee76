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

// True when `flagged` finds nothing in `bytes`. The last word overlaps the
// one before it; a text shorter than a word is padded with spaces, which no
// caller flags. Each word is one load, never read back from smaller stores.
template <class Flagged>
[[gnu::always_inline]] inline bool NoneFlagged(std::string_view bytes, Flagged flagged) {
    const std::size_t n = bytes.size();
    std::uint64_t x;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            std::memcpy(&x, bytes.data() + i, 8);
            if (flagged(x)) return false;
        }
        if (n % 8 == 0) return true;
        std::memcpy(&x, bytes.data() + n - 8, 8);
        return !flagged(x);
    }
    x = kOnes * ' ';
    for (const char c : bytes) x = (x << 8) | static_cast<unsigned char>(c);
    return !flagged(x);
}

}  // namespace korvane::dump::scan
