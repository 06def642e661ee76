#pragma once
// One value of a decoded table as the viewer and korvane-dump show it.

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::model {

struct TextField {
    std::string key;                     // a stable name for scripts (JSON)
    std::string label;                   // what the viewer shows beside it
    std::string text;                    // what it shows
    std::optional<std::uint64_t> value;  // the number the text stands for, where it is one
};

}  // namespace korvane::model
