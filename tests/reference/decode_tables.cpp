// Prints the decoded delay-load imports, base relocations, load config and
// exception table of each file named, one JSON object a line, for the
// reference comparisons beside it: the model's values, as numbers.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/delay_imports/delay_imports.h"
#include "model/exceptions/exceptions.h"
#include "model/image.h"
#include "model/load_config/load_config.h"
#include "model/load_config/load_config_texts.h"
#include "model/relocations/relocations.h"

using namespace korvane;
using nlohmann::json;

namespace {

json DelayImports(const model::Image& image) {
    namespace d = model::delay_imports;
    const d::DelayImports r = d::DecodeDelayImports(image);
    json out{{"state", static_cast<int>(r.state)}, {"leftOut", r.leftOut}, {"listCut", r.listCut}};
    json descriptors = json::array();
    for (const d::Descriptor& desc : r.descriptors) {
        json functions = json::array();
        for (std::uint32_t i = 0; i < desc.functionCount; ++i) {
            const d::Function& f = r.functions[desc.firstFunction + i];
            functions.push_back({{"kind", static_cast<int>(f.kind)},
                                 {"entry", f.nameTableEntry},
                                 {"name", f.hasName() ? json(std::string(r.name(f))) : json(nullptr)},
                                 {"hint", f.hasHint() ? json(f.hint) : json(nullptr)},
                                 {"ordinal", f.ordinal},
                                 {"address", f.hasAddress() ? json(f.address) : json(nullptr)},
                                 {"slotRva", d::SlotRva(desc, i, image.layout())}});
        }
        descriptors.push_back({{"attributes", desc.attributes},
                               {"dllNameRva", desc.dllNameRva},
                               {"moduleHandleRva", desc.moduleHandleRva},
                               {"iatRva", desc.importAddressTableRva},
                               {"intRva", desc.importNameTableRva},
                               {"boundIatRva", desc.boundImportAddressTableRva},
                               {"unloadRva", desc.unloadInformationTableRva},
                               {"timeDateStamp", desc.timeDateStamp},
                               {"addressing", static_cast<int>(desc.addressing)},
                               {"moduleHandle", desc.moduleHandle},
                               {"iat", desc.importAddressTable},
                               {"int", desc.importNameTable},
                               {"name", desc.nameReadable ? json(std::string(desc.name)) : json(nullptr)},
                               {"tableEnd", static_cast<int>(desc.tableEnd)},
                               {"functions", functions}});
    }
    out["descriptors"] = descriptors;
    return out;
}

json Relocations(const model::Image& image) {
    namespace r = model::relocations;
    const r::Relocations rel = r::DecodeRelocations(image);
    json blocks = json::array();
    for (const r::Block& b : rel.blocks) {
        json entries = json::array();
        for (const r::Entry& e : r::BlockEntries(image, b)) {
            json entry = {e.type, e.rva};
            if (e.hasParameter) entry.push_back(e.parameter);
            entries.push_back(entry);
        }
        blocks.push_back({{"pageRva", b.pageRva},
                          {"sizeOfBlock", b.sizeOfBlock},
                          {"entryCount", b.entryCount},
                          {"entries", entries}});
    }
    return {{"state", static_cast<int>(rel.state)},
            {"end", static_cast<int>(rel.end)},
            {"blocks", blocks},
            {"countsByType", rel.countsByType},
            {"entries", rel.entries}};
}

json Table(const model::load_config::Table& t) {
    return {{"state", static_cast<int>(t.state)}, {"address", t.address}, {"count", t.count}, {"rvas", t.rvas}};
}

json LoadConfig(const model::Image& image) {
    namespace l = model::load_config;
    const l::LoadConfig c = l::DecodeLoadConfig(image);
    json fields = json::object();
    for (std::size_t f = 0; f < l::kFields; ++f)
        if (c.values[f]) fields[std::string(l::FieldName(static_cast<l::Field>(f)))] = *c.values[f];
    return {{"state", static_cast<int>(c.state)},
            {"size", c.size},
            {"bytesRead", c.bytesRead},
            {"sizeExceedsDirectory", c.sizeExceedsDirectory},
            {"fields", fields},
            {"seHandlers", Table(c.seHandlers)},
            {"guardCfFunctions", Table(c.guardCfFunctions)},
            {"guardIatEntries", Table(c.guardIatEntries)},
            {"guardLongJumpTargets", Table(c.guardLongJumpTargets)},
            {"guardEhContinuations", Table(c.guardEhContinuations)}};
}

json Entry(const std::optional<model::exceptions::RuntimeFunction>& f) {
    if (!f) return nullptr;
    return {f->beginAddress, f->endAddress, f->unwindData};
}

json Exceptions(const model::Image& image) {
    namespace x = model::exceptions;
    const x::Exceptions t = x::DecodeExceptions(image);
    return {{"state", static_cast<int>(t.state)},
            {"format", static_cast<int>(t.format)},
            {"count", t.count},
            {"remainder", t.remainder},
            {"read", t.read},
            {"first", Entry(t.first)},
            {"last", Entry(t.last)},
            {"sorted", t.sorted},
            {"malformed", t.malformedEntries}};
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        json out{{"file", argv[i]}, {"valid", image.valid()}};
        if (image.valid()) {
            out["imageBase"] = image.nt().optional.imageBase;
            out["delayImports"] = DelayImports(image);
            out["relocations"] = Relocations(image);
            out["loadConfig"] = LoadConfig(image);
            out["exceptions"] = Exceptions(image);
        } else {
            status = 1;
        }
        std::puts(out.dump().c_str());
    }
    return status;
}
