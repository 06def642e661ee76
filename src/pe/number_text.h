#pragma once
// The number formats every view uses: eight upper-case hex digits (sixteen
// for a PE32+ image's 64-bit values), and decimal for import ordinals and
// file counts.

#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__) && defined(__x86_64__)
// The digits of the bytes of `x` in order (its nibbles spread one a byte,
// high first): "0" to "9" and then "A" to "F", each seven past "9".
inline __m128i HexDigitsOf(__m128i x) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i n = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), nibble), _mm_and_si128(x, nibble));
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
}
#endif

// Hex8's eight digits at `out`: thunk lists fill three of these per row,
// and export lists one per name.
inline void PutHex8(char* out, std::uint32_t value) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i x = _mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(value)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), HexDigitsOf(x));
#else
    std::memcpy(out, kHexPairs.digits + 2 * (value >> 24), 2);
    std::memcpy(out + 2, kHexPairs.digits + 2 * ((value >> 16) & 0xFF), 2);
    std::memcpy(out + 4, kHexPairs.digits + 2 * ((value >> 8) & 0xFF), 2);
    std::memcpy(out + 6, kHexPairs.digits + 2 * (value & 0xFF), 2);
#endif
}

// Hex16's sixteen digits at `out`.
inline void PutHex16(char* out, std::uint64_t value) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i x = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(value)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), HexDigitsOf(x));
#else
    PutHex8(out, static_cast<std::uint32_t>(value >> 32));
    PutHex8(out + 8, static_cast<std::uint32_t>(value));
#endif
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
    PutHex16(s.data(), value);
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
    PutHex16(out, value);
    return out + 16;
}

// `digits` 16 gives Hex16's text, anything else Hex8's of the low 32 bits.
inline void AssignHex(std::string& s, std::uint64_t value, std::uint32_t digits) {
    if (digits == 16) AssignHex16(s, value);
    else AssignHex8(s, static_cast<std::uint32_t>(value));
}

inline std::string Decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace korvane
