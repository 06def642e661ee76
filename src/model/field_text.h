#pragma once
// One field as the viewer and korvane-dump show it: a stable name for
// scripts, the label beside it, its text and, for a number, its value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::model {

struct FieldText {
    std::string_view key;    // a stable JSON name
    std::string_view label;  // what the viewer shows beside it
    std::string text;
    std::optional<std::uint64_t> value;
};

using FieldTexts = std::vector<FieldText>;

}  // namespace korvane::model
