#include "pe/shown_text.h"

namespace korvane::pe {

std::string ShownText(std::string_view bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!EscapedWhenShown(b)) {
            out += c;
            continue;
        }
        const char escape[4] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
        out.append(escape, sizeof escape);
    }
    return out;
}

}  // namespace korvane::pe
