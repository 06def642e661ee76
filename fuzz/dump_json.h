#pragma once
// korvane-dump's JSON read back without building the document: whether it is
// well formed, and the few things the harness compares with the viewer.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::fuzz {

inline constexpr std::array<std::string_view, 5> kDescriptorKeys = {"OriginalFirstThunk", "TimeDateStamp",
                                                                    "ForwarderChain", "Name", "FirstThunk"};

// What selecting a DLL item shows, as far as the dump repeats it: the texts
// of the five number fields, and the thunk rows without the notice row.
struct Selected {
    std::array<std::string, 5> fields;
    std::size_t rows = 0;
    bool operator==(const Selected&) const = default;
};

struct DumpJson {
    bool parsed = false;    // one JSON text, nothing after it
    std::size_t files = 0;  // elements of the top-level array
    std::size_t dlls = 0;   // DLL items of the first file
    // The descriptor of each of the first `dllsWanted` DLL items; none for null.
    std::vector<std::optional<Selected>> descriptors;
};

// Memory and time in proportion to `json` and `dllsWanted` alone: no part
// of the document is kept but what is asked for.
DumpJson ReadDumpJson(std::string_view json, std::size_t dllsWanted);

}  // namespace korvane::fuzz
