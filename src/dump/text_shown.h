#pragma once
// How the text format shows bytes, for the text printer's files alone: what
// is escaped and how wide it shows, and the moves that write a line into
// room made for it.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dump/byte_scan.h"
#include "dump/output.h"
#include "dump/printer.h"
#include "dump/text_printer.h"
#include "pe/short_copy.h"

namespace korvane::dump::text {

inline constexpr char kHex[] = "0123456789ABCDEF";

// A label as a heading of its line: the import page's labels carry no colon.
// Measured and written in place, as every field of every file has one.
inline bool NeedsColon(std::string_view label) { return label.empty() || label.back() != ':'; }
inline std::size_t LabelWidth(std::string_view label) { return label.size() + (NeedsColon(label) ? 1 : 0); }

inline bool Plain(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '\\'; }

// The columns and the bytes `bytes` take when shown.
struct Shown {
    std::size_t width = 0;
    std::size_t bytes = 0;
};
// True when every byte is shown as itself.
inline bool AsTheyAre(std::string_view bytes) {
    using namespace scan;
    return NoneFlagged(bytes, [](std::uint64_t x) { return (Below(x, 0x20) | Equal(x, '\\') | From7F(x)) != 0; });
}

// AsTheyAre for a long text (all of a DLL's names), sixteen bytes at a
// time where the processor has the vectors for it.
inline bool LongAsTheyAre(std::string_view bytes) {
#if defined(__SSE2__)
    std::size_t i = 0;
    if (bytes.size() >= 16) {
        // As signed bytes, 0x80 and up are below 0x20 too.
        const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), backslash = _mm_set1_epi8('\\');
        const auto plain = [&](const char* p) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(x, del), _mm_cmpeq_epi8(x, backslash));
            return _mm_movemask_epi8(_mm_andnot_si128(bad, _mm_cmpgt_epi8(x, below))) == 0xFFFF;
        };
        for (; i + 16 <= bytes.size(); i += 16)
            if (!plain(bytes.data() + i)) return false;
        // The last sixteen, overlapping those before.
        return i == bytes.size() || plain(bytes.data() + bytes.size() - 16);
    }
#endif
    return AsTheyAre(bytes);
}

// True when every byte is shown as itself and the text ends in no space:
// no line ends in spaces, so a text's spaces at its end are escaped.
inline bool ShownAsTheyAre(std::string_view bytes) {
    return AsTheyAre(bytes) && (bytes.empty() || bytes.back() != ' ');
}

// Where a text's run of spaces at its end begins: those are written as \x20.
inline std::size_t SpacesAtEnd(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == ' ') --end;
    return end;
}

[[gnu::noinline]] inline Shown MeasureEscaped(std::string_view bytes) {
    Shown s;
    const std::size_t spaces = SpacesAtEnd(bytes);
    for (std::size_t i = 0; i < spaces; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const bool escaped = !Plain(b) && b < 0xA0;
        s.width += escaped ? 4 : 1;
        s.bytes += escaped ? 4 : Plain(b) ? 1 : 2;
    }
    s.width += 4 * (bytes.size() - spaces);
    s.bytes += 4 * (bytes.size() - spaces);
    return s;
}

inline Shown Measure(std::string_view bytes) {
    return ShownAsTheyAre(bytes) ? Shown{bytes.size(), bytes.size()} : MeasureEscaped(bytes);
}

inline constexpr char kSpaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// `n` spaces at `p`. A short run is written as one fixed store of all 32,
// so `p` needs room for that many even when `n` is less.
inline char* PutSpaces(char* p, std::size_t n) {
    if (n <= sizeof kSpaces) std::memcpy(p, kSpaces, sizeof kSpaces);
    else std::memset(p, ' ', n);
    return p + n;
}

// Ends a line: no line ends in spaces.
inline void EndLine(TextBlock& out) {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
}

// Writes `bytes` escaped at `p`.
[[gnu::noinline]] inline char* PutEscaped(char* p, std::string_view bytes) {
    const auto escape = [&](unsigned char b) {
        *p++ = '\\';
        *p++ = 'x';
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0xF];
    };
    const std::size_t spaces = SpacesAtEnd(bytes);
    for (std::size_t i = 0; i < spaces; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (Plain(b)) {
            *p++ = static_cast<char>(b);
        } else if (b < 0xA0) {
            escape(b);
        } else {
            *p++ = static_cast<char>(0xC0 | (b >> 6));
            *p++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    for (std::size_t i = spaces; i < bytes.size(); ++i) escape(' ');
    return p;
}

// `n` bytes from `from` at `p`.
inline char* PutBytes(char* p, const char* from, std::size_t n) {
    pe::CopyShort(p, from, n);
    return p + n;
}

// Writes `bytes` shown at `p`, which has room for Measure(bytes).bytes. A
// number's eight or sixteen digits are one fixed move each.
inline char* PutShown(char* p, std::string_view bytes, std::size_t shownBytes) {
    const std::size_t n = bytes.size();
    if (shownBytes != n) return PutEscaped(p, bytes);
    if (n == 8) std::memcpy(p, bytes.data(), 8);
    else if (n == 16) std::memcpy(p, bytes.data(), 16);
    else return PutBytes(p, bytes.data(), n);  // an empty cell may have no bytes at all behind it
    return p + n;
}

// AppendShown of bytes that are not a path.
inline std::size_t Append(TextBlock& out, std::string_view bytes) {
    const Shown s = Measure(bytes);
    PutShown(out.extend(s.bytes), bytes, s.bytes);
    return s.width;
}

// What a field shows after its text: the value in decimal, the flags' names.
// Its length, and the bytes themselves at `p` (which has room for them).
[[gnu::noinline]] inline std::size_t ExtrasSize(const Field& f) {
    std::size_t n = 0;
    if (f.decimal && f.value) {
        char digits[24];
        n += 4 + static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, *f.value).ptr - digits);
    }
    if (f.flags)
        for (std::size_t i = 0; i < f.flags->size(); ++i) n += (i == 0 ? 2 : 3) + (*f.flags)[i].size();
    return n;
}
[[gnu::noinline]] inline char* PutExtras(const Field& f, char* p) {
    const auto put = [&](std::string_view piece) { p = PutBytes(p, piece.data(), piece.size()); };
    if (f.decimal && f.value) {
        put("  (");
        p = std::to_chars(p, p + 20, *f.value).ptr;
        *p++ = ')';
    }
    if (f.flags)
        for (std::size_t i = 0; i < f.flags->size(); ++i) {
            put(i == 0 ? "  " : " | ");
            put((*f.flags)[i]);
        }
    return p;
}
inline bool HasExtras(const Field& f) { return f.flags || (f.decimal && f.value); }
inline std::size_t Extras(const Field& f) { return HasExtras(f) ? ExtrasSize(f) : 0; }

// A path of plain bytes is shown as any other text; the rest of them go the
// slow way, through a scratch block.
inline bool SlowPath(const Field& f) { return (f.path || f.utf8) && !AsTheyAre(f.text); }
inline ShownCell MeasureCell(const Field& f) {
    ShownCell c;
    if (SlowPath(f)) {
        TextBlock pathScratch;
        const std::size_t w = AppendShownUtf8(pathScratch, f.text, f.utf8);
        c.width = w;
        c.bytes = pathScratch.size();
    } else {
        const Shown m = Measure(f.text);
        c.width = m.width;
        c.bytes = m.bytes;
    }
    c.extras = Extras(f);
    return c;
}
// Writes the cell at `p`, which has room for its measure.
inline char* PutCell(char* p, const Field& f, const ShownCell& c) {
    if (SlowPath(f)) {
        TextBlock pathScratch;
        AppendShownUtf8(pathScratch, f.text, f.utf8);
        if (!pathScratch.empty())
            p = static_cast<char*>(std::memcpy(p, pathScratch.data(), pathScratch.size())) + pathScratch.size();
    } else {
        p = PutShown(p, f.text, c.bytes);
    }
    return c.extras != 0 ? PutExtras(f, p) : p;
}

// A column's width in the text: at least its caption's.
inline std::size_t WidthOf(const Column& c) { return std::max(c.width, c.caption.size()); }

// Rows are written and spilled this many at a time.
inline constexpr std::size_t kBatch = 8192;

}  // namespace korvane::dump::text
