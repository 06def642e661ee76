#include "diff/texts.h"

#include <cstdint>

#include "pe/number_text.h"
#include "pe/shown_text.h"

namespace korvane::diff {

namespace {

void AppendLatin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out.append(kHexPairs.digits + 2 * c, 2);
}

}  // namespace

std::string Shown(std::string_view bytes) {
    const std::string shown = pe::ShownText(bytes);
    std::string out;
    out.reserve(shown.size());
    for (const char c : shown) AppendLatin1(out, static_cast<unsigned char>(c));
    return out;
}

std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || n > s.size() - i) return 0;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}

std::string ShownUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = Utf8SequenceAt(utf8, i);
        const auto c = static_cast<unsigned char>(utf8[i]);
        // U+0080 to U+009F, the C1 controls, are two bytes C2 80 to C2 9F.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0;
        if (n == 0 || (n == 1 && pe::EscapedWhenShown(c))) {
            AppendEscape(out, c);
            ++i;
        } else if (c1) {
            AppendEscape(out, static_cast<unsigned char>(utf8[i + 1]));
            i += 2;
        } else {
            out.append(utf8.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace korvane::diff
