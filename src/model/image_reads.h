#pragma once
// Reads of an image's bytes that its decoders share: an RVA translated by
// either rule, and a string seen where it lies.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/image.h"

namespace korvane::model {

// `rva` as a file offset by the section table alone, or none. A walk passes
// its own `hint` (see SectionTable): its RVAs are not searched for one by one.
inline std::optional<std::uint64_t> Translate(const Image& image, std::uint32_t rva, std::size_t& hint) {
    std::uint32_t offset = 0;
    if (!image.rvaToOffset(rva, hint, offset)) return std::nullopt;
    return std::uint64_t{offset};
}
inline std::optional<std::uint64_t> Translate(const Image& image, std::uint32_t rva) {
    std::size_t hint = 0;
    return Translate(image, rva, hint);
}

// The same as the loader maps the image, headers included (Image::loaderRvaToOffset).
inline std::optional<std::uint64_t> TranslateLoaded(const Image& image, std::uint32_t rva, std::size_t& hint) {
    std::uint32_t offset = 0;
    if (!image.loaderRvaToOffset(rva, hint, offset)) return std::nullopt;
    return std::uint64_t{offset};
}

// Where the first zero byte of the `limit` bytes at `p` is, or `limit`.
// Names are mostly short: their first bytes are looked at sixteen at a
// time where the processor can, never past `limit`, and a long rest by memchr.
inline std::size_t ZeroAt(const char* p, std::size_t limit) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= limit && i < 64; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())))
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
    }
#endif
    const void* zero = limit > i ? std::memchr(p + i, 0, limit - i) : nullptr;
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : limit;
}

// The 8-bit string at `offset` as ByteView::cstring gives it (up to its zero
// byte, the end of the file or `maxLength` bytes), seen where it lies
// instead of copied; none when not even its first byte is in the file.
inline std::optional<std::string_view> StringAt(const ByteView& view, std::uint64_t offset, std::size_t maxLength) {
    if (offset >= view.size()) return std::nullopt;
    const std::uint64_t avail = view.size() - offset;
    const std::size_t limit = static_cast<std::size_t>(avail < maxLength ? avail : maxLength);
    const auto* start = reinterpret_cast<const char*>(view.at(offset, limit));
    return std::string_view(start, ZeroAt(start, limit));
}

}  // namespace korvane::model
