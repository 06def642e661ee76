#include "converter/hex_rva.h"

#include "pe/number_text.h"
#include "resources/control_ids.h"

namespace korvane::converter {

bool IsRvaField(int controlId) {
    return controlId == ids::kEntryPoint || controlId == ids::kOriginalFirstThunk || controlId == ids::kDescName ||
           controlId == ids::kFirstThunk;
}

std::string ReadFieldText(std::string_view text) { return std::string(text.substr(0, kFieldTextRoom)); }

namespace {

std::uint32_t Digit(unsigned char code) {
    const unsigned base = (code >= 0x3A && code <= 0x7F) ? 0x37u : 0x30u;
    return (static_cast<unsigned>(code) - base) & 0xFu;  // wraps below the base, as modulo 16 should
}

}  // namespace

std::uint32_t ParseHexRva(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text.substr(0, 8)) value = (value << 4) | Digit(static_cast<unsigned char>(c));
    return value;
}

std::optional<std::string> ConvertRvaText(std::string_view text, const TranslateRva& translate) {
    const std::optional<std::uint32_t> offset = translate(ParseHexRva(text));
    if (!offset) return std::nullopt;
    return Hex8(*offset);
}

std::string OffsetFieldText(std::string_view text, const TranslateRva& translate) {
    const std::optional<std::string> offset = ConvertRvaText(text, translate);
    return offset ? *offset : std::string(kNoSectionText);
}

}  // namespace korvane::converter
