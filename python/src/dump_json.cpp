#include "dump_json.h"

#include "dump/dump_walk.h"
#include "dump/json_writer.h"
#include "dump/output.h"

namespace korvane::python {

namespace {

unsigned PartBit(std::string_view name) {
    if (name == "headers") return dump::kHeaders;
    if (name == "sections") return dump::kSections;
    if (name == "imports") return dump::kImports;
    if (name == "exports") return dump::kExports;
    return 0;
}

}  // namespace

bool IsDumpPart(std::string_view name) { return PartBit(name) != 0; }

DumpedJson DumpJson(const std::string& path, const std::optional<std::vector<std::string>>& parts) {
    unsigned bits = parts ? 0u : unsigned{dump::kAllParts};
    if (parts)
        for (const std::string& part : *parts) bits |= PartBit(part);
    dump::Output out;
    dump::JsonWriter writer(out, dump::JsonWriter::Framing::Lines);
    const dump::DumpResult result = dump::DumpFile(path, bits, writer);
    writer.finish();
    return {out.str(), result.shown, result.message, result.reason};
}

}  // namespace korvane::python
