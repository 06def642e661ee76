#pragma once
// Copies of names and labels, mostly under 32 bytes: two overlapping moves
// of the widest size that fits rather than a call.

#include <cstddef>
#include <cstring>

namespace korvane::pe {

// `n` bytes from `from` to `to`; reads and writes exactly those.
inline void CopyShort(char* to, const char* from, std::size_t n) {
    if (n >= 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

}  // namespace korvane::pe
