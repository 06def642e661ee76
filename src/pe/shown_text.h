#pragma once
// Bytes from the image (names, forwarders, DLL and section names) as Korvane
// shows them: on one line, every byte visible. A control byte (0x00 to 0x1F
// and 0x7F to 0x9F, the C0 and C1 controls as Latin-1 reads them) and the
// backslash are written as \xHH, two upper-case hexadecimal digits, so a
// shown text is never mistaken for another; every other byte stands for
// itself. korvane-dump's text output escapes the same bytes the same way.

#include <algorithm>
#include <string>
#include <string_view>

namespace korvane::pe {

constexpr bool EscapedWhenShown(unsigned char b) { return b < 0x20 || (b >= 0x7F && b < 0xA0) || b == '\\'; }

inline bool ShownAsItIs(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(),
                        [](char c) { return EscapedWhenShown(static_cast<unsigned char>(c)); });
}

// `bytes` shown: the same bytes, with the escapes in place of the bytes they stand for.
std::string ShownText(std::string_view bytes);

}  // namespace korvane::pe
