#include "dump_json.h"

#include "dump/dump_walk.h"
#include "dump/json_printer.h"
#include "dump/output.h"
#include "dump/parts.h"

namespace korvane::python {

bool IsDumpPart(std::string_view name) { return dump::PartBit(name) != 0; }

DumpedJson DumpJson(const std::string& path, const std::optional<std::vector<std::string>>& parts) {
    unsigned bits = parts ? 0u : dump::AllParts();
    if (parts)
        for (const std::string& part : *parts) bits |= dump::PartBit(part);
    dump::Output out;
    dump::JsonPrinter printer(out, dump::JsonPrinter::Framing::Lines);
    const dump::DumpResult result = dump::DumpFile(path, bits, printer);
    printer.finish();
    return {out.str(), result.shown, result.message, result.reason};
}

}  // namespace korvane::python
