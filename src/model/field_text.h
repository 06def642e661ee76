#pragma once
// One field of a structure as the viewer and korvane-dump show it: a stable
// name for scripts, the label beside it, its text and, for a number, its
// value and the names of the flags it sets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::model {

struct FieldText {
    std::string_view key;                     // a stable name for scripts (JSON)
    std::string_view label;                   // what the viewer shows beside it
    std::string text;                         // what the field shows
    std::optional<std::uint64_t> value = {};  // the number the text stands for, where it is one
    std::vector<std::string> flags = {};      // the names of the bits set, where the value is a set of flags
};

using FieldTexts = std::vector<FieldText>;

}  // namespace korvane::model
