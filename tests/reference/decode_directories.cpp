// Prints, for each file named on the command line, one JSON line with the
// values the model decodes for the Rich header, the debug directory, the
// TLS directory, the CLR header and the overlay: what the reference scripts
// beside it compare with other tools. Byte strings are given in hex, so
// every byte survives the trip whatever its encoding.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/clr/clr_header.h"
#include "model/debug/debug_directory.h"
#include "model/debug/debug_texts.h"
#include "model/image.h"
#include "model/overlay/overlay.h"
#include "model/rich/rich_header.h"
#include "model/rich/rich_texts.h"
#include "model/tls/tls_directory.h"

using namespace korvane;
using nlohmann::json;

namespace {

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
std::string Hex(std::span<const std::uint8_t> bytes) {
    return Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

json Rich(const model::Image& image) {
    const auto h = model::rich::DecodeRichHeader(image);
    json j = {{"state", static_cast<int>(h.state)}, {"damage", static_cast<int>(h.damage)}};
    if (!h.present()) return j;
    j["richOffset"] = h.richOffset;
    j["key"] = h.key;
    j["raw"] = Hex(h.raw);
    if (h.dansOffset) j["dansOffset"] = *h.dansOffset;
    if (h.computedChecksum) j["computedChecksum"] = *h.computedChecksum;
    j["checksumValid"] = h.checksumValid();
    json entries = json::array();
    for (const auto& e : h.entries)
        entries.push_back({{"productId", e.productId},
                           {"build", e.build},
                           {"count", e.count},
                           {"product", model::rich::ProductName(e.productId)}});
    j["entries"] = entries;
    return j;
}

json Debug(const model::Image& image) {
    const auto d = model::debug::DecodeDebugDirectory(image);
    json j = {{"state", static_cast<int>(d.state)}, {"cut", d.cut}, {"leftOut", d.leftOut}};
    json entries = json::array();
    for (const auto& e : d.entries) {
        json x = {{"characteristics", e.characteristics},
                  {"timeDateStamp", e.timeDateStamp},
                  {"majorVersion", e.majorVersion},
                  {"minorVersion", e.minorVersion},
                  {"type", e.type},
                  {"typeName", model::debug::TypeName(e.type)},
                  {"sizeOfData", e.sizeOfData},
                  {"addressOfRawData", e.addressOfRawData},
                  {"pointerToRawData", e.pointerToRawData},
                  {"offset", e.offset}};
        if (e.codeView) {
            const auto& cv = *e.codeView;
            x["codeView"] = {{"kind", static_cast<int>(cv.kind)},       {"signature", cv.signature},
                             {"guid", model::debug::GuidText(cv.guid)}, {"age", cv.age},
                             {"nb10Signature", cv.nb10Signature},       {"path", Hex(cv.path)},
                             {"pathUnterminated", cv.pathUnterminated}};
        }
        entries.push_back(x);
    }
    j["entries"] = entries;
    return j;
}

json Tls(const model::Image& image) {
    const auto t = model::tls::DecodeTlsDirectory(image);
    json j = {{"state", static_cast<int>(t.state)}};
    if (t.state != model::tls::State::Present) return j;
    j.update({{"startAddressOfRawData", t.startAddressOfRawData},
              {"endAddressOfRawData", t.endAddressOfRawData},
              {"addressOfIndex", t.addressOfIndex},
              {"addressOfCallBacks", t.addressOfCallBacks},
              {"sizeOfZeroFill", t.sizeOfZeroFill},
              {"characteristics", t.characteristics},
              {"listEnd", static_cast<int>(t.listEnd)}});
    json callbacks = json::array();
    for (const auto& c : t.callbacks) {
        json x = {{"va", c.va}};
        if (c.rva) x["rva"] = *c.rva;
        if (c.section) x["section"] = std::string(image.sections()[*c.section].nameText());
        callbacks.push_back(x);
    }
    j["callbacks"] = callbacks;
    return j;
}

json Clr(const model::Image& image) {
    const auto c = model::clr::DecodeClrHeader(image);
    json j = {{"state", static_cast<int>(c.state)}};
    if (c.state != model::clr::State::Present) return j;
    const auto& h = c.header;
    j.update({{"cb", h.cb},
              {"majorRuntimeVersion", h.majorRuntimeVersion},
              {"minorRuntimeVersion", h.minorRuntimeVersion},
              {"metaDataRva", h.metaData.virtualAddress},
              {"metaDataSize", h.metaData.size},
              {"flags", h.flags},
              {"entryPoint", h.entryPoint},
              {"resourcesRva", h.resources.virtualAddress},
              {"resourcesSize", h.resources.size},
              {"strongNameSignatureRva", h.strongNameSignature.virtualAddress},
              {"strongNameSignatureSize", h.strongNameSignature.size},
              {"vTableFixupsRva", h.vTableFixups.virtualAddress},
              {"vTableFixupsSize", h.vTableFixups.size}});
    const auto& m = c.metadata;
    json meta = {{"state", static_cast<int>(m.state)}, {"offset", m.offset},
                 {"signature", m.signature},           {"majorVersion", m.majorVersion},
                 {"minorVersion", m.minorVersion},     {"length", m.length},
                 {"version", Hex(m.version)},          {"flags", m.flags},
                 {"streamCount", m.streamCount},       {"streamsEnd", static_cast<int>(m.streamsEnd)}};
    json streams = json::array();
    for (const auto& s : m.streams) streams.push_back({{"name", Hex(s.name)}, {"offset", s.offset}, {"size", s.size}});
    meta["streams"] = streams;
    j["metadata"] = meta;
    return j;
}

json Overlay(const model::Image& image) {
    const auto o = model::overlay::DecodeOverlay(image);
    json j = {{"dataEnd", o.dataEnd},
              {"offset", o.offset},
              {"size", o.size},
              {"certificatePlace", static_cast<int>(o.certificatePlace)},
              {"firstBytes", Hex(o.firstBytes)},
              {"dataPastEnd", o.dataPastEnd}};
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const model::Image image(ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        json j = {{"file", argv[i]}, {"valid", image.valid()}};
        if (image.valid()) {
            j["pe32plus"] = image.layout() == pe::Layout::Pe32Plus;
            j["rich"] = Rich(image);
            j["debug"] = Debug(image);
            j["tls"] = Tls(image);
            j["clr"] = Clr(image);
            j["overlay"] = Overlay(image);
        } else {
            status = 1;
        }
        std::puts(j.dump(-1, ' ', true, json::error_handler_t::replace).c_str());
    }
    return status;
}
