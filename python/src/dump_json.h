#pragma once
// korvane-dump's JSON for one file, for Image.to_dict() and the scans: made
// by the dump's own walk and writer, so the two cannot drift apart.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::python {

struct DumpedJson {
    std::string json;     // one object, as a line of korvane-dump --ndjson (with its newline)
    bool shown = false;   // false: refused, or changed while read; the object says why
    std::string message;  // the viewer's message when not shown
    std::string reason;
};

// The part names korvane-dump's --only takes; the others are the module's own.
bool IsDumpPart(std::string_view name);

// `path` as `korvane-dump --ndjson --only PARTS PATH` writes it: all parts
// without `parts`, only the file's info when it names none of the dump's.
// Memory that runs out is thrown on (std::bad_alloc).
DumpedJson DumpJson(const std::string& path, const std::optional<std::vector<std::string>>& parts);

}  // namespace korvane::python
