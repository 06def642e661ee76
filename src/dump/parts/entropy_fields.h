#pragma once
// Entropies as the dump shows them: bits per byte with three decimals, as
// the Layout page's tooltips give them; JSON has them as numbers.

#include <cstdio>
#include <optional>
#include <string>

#include "dump/printer.h"

namespace korvane::dump {

// "6.413"; empty for none.
inline std::string BitsText(const std::optional<double>& e) {
    if (!e) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", *e);
    return text;
}

// `text` made by BitsText: null for scripts where it is empty.
inline Field EntropyField(ConstText key, ConstText label, const std::string& text) {
    Field f{key, label, text, std::nullopt, Kind::kDecimal};
    f.null = text.empty();
    return f;
}

}  // namespace korvane::dump
