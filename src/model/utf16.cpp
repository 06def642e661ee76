#include "model/utf16.h"

namespace korvane::model {

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

template <bool BigEndian>
std::string Convert(const std::uint8_t* p, std::size_t units) {
    const auto unit = [p](std::size_t i) -> std::uint32_t {
        return BigEndian ? (std::uint32_t{p[2 * i]} << 8) | p[2 * i + 1]
                         : p[2 * i] | (std::uint32_t{p[2 * i + 1]} << 8);
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

}  // namespace

std::string Utf16LeToUtf8(const std::uint8_t* p, std::size_t units) { return Convert<false>(p, units); }
std::string Utf16BeToUtf8(const std::uint8_t* p, std::size_t units) { return Convert<true>(p, units); }

}  // namespace korvane::model
