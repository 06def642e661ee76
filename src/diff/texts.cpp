#include "diff/texts.h"

#include <cstdint>

#include "pe/number_text.h"
#include "pe/shown_text.h"
#include "pe/utf8.h"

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
