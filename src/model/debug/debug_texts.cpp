#include "model/debug/debug_texts.h"

#include <array>
#include <cstdio>

#include "model/directory_texts.h"
#include "pe/number_text.h"

namespace korvane::model::debug {

namespace {

constexpr std::array<std::string_view, 21> kTypeNames = {
    "UNKNOWN",    "COFF",        "CODEVIEW",
    "FPO",        "MISC",        "EXCEPTION",
    "FIXUP",      "OMAP_TO_SRC", "OMAP_FROM_SRC",
    "BORLAND",    "RESERVED10",  "CLSID",
    "VC_FEATURE", "POGO",        "ILTCG",
    "MPX",        "REPRO",       "EMBEDDED_PORTABLE_PDB",
    "SPGO",       "PDBCHECKSUM", "EX_DLLCHARACTERISTICS",
};

std::string CodeViewText(const CodeView& cv) {
    switch (cv.kind) {
    case CodeViewKind::Rsds:
        return "RSDS";
    case CodeViewKind::Nb10:
        return "NB10";
    case CodeViewKind::Unknown:
        return "unknown signature " + Hex8(cv.signature);
    case CodeViewKind::Short:
        return "damaged: shorter than its header";
    case CodeViewKind::Unreadable:
        break;
    }
    return "unreadable: its data is not in the file";
}

std::string PathText(const CodeView& cv, const Limits& limits) {
    std::string text(cv.path);
    if (cv.pathCut) text += " (cut: longer than " + Decimal(limits.pathBytes) + " bytes)";
    else if (cv.pathUnterminated) text += " (no terminating zero)";
    return text;
}

}  // namespace

std::string_view TypeName(std::uint32_t type) { return type < kTypeNames.size() ? kTypeNames[type] : ""; }

std::string GuidText(const Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::string NoticeText(const DebugDirectory& d, const Limits& limits) {
    if (d.leftOut) return "(more entries not shown: more than " + Decimal(limits.entries) + ")";
    if (d.cut) return "(more entries not shown: the directory runs past the end of the file)";
    if (d.sizeRemainder) return "(the directory's size is not a multiple of 28: its last bytes make no entry)";
    return {};
}

FieldTexts DirectoryFields(const DebugDirectory& d) {
    FieldTexts f = model::DirectoryFields("Debug Directory", d.state, d.entry, d.offset);
    if (d.state == State::Present) f.push_back({"entries", "Entries", Decimal(d.entries.size()), d.entries.size()});
    return f;
}

FieldTexts EntryFields(const Entry& e, const Limits& limits) {
    const std::string_view name = TypeName(e.type);
    FieldTexts f = {
        {"type", "Type", name.empty() ? "unknown type " + Hex8(e.type) : std::string(name), e.type},
        {"characteristics", "Characteristics", Hex8(e.characteristics), e.characteristics},
        {"timeDateStamp", "TimeDateStamp", Hex8(e.timeDateStamp), e.timeDateStamp},
        {"majorVersion", "MajorVersion", Hex8(e.majorVersion), e.majorVersion},
        {"minorVersion", "MinorVersion", Hex8(e.minorVersion), e.minorVersion},
        {"sizeOfData", "SizeOfData", Hex8(e.sizeOfData), e.sizeOfData},
        {"addressOfRawData", "AddressOfRawData", Hex8(e.addressOfRawData), e.addressOfRawData},
        {"pointerToRawData", "PointerToRawData", Hex8(e.pointerToRawData), e.pointerToRawData},
    };
    if (e.dataOffset && !e.dataInFile) f.push_back({"data", "Data", "runs past the end of the file", std::nullopt});
    if (!e.codeView) return f;
    const CodeView& cv = *e.codeView;
    f.push_back({"codeView", "CodeView", CodeViewText(cv), cv.signature});
    if (cv.kind == CodeViewKind::Rsds) {
        f.push_back({"guid", "GUID", GuidText(cv.guid), std::nullopt});
    } else if (cv.kind == CodeViewKind::Nb10) {
        f.push_back({"pdbSignature", "PDB Signature", Hex8(cv.nb10Signature), cv.nb10Signature});
        f.push_back({"pdbOffset", "PDB Offset", Hex8(cv.nb10Offset), cv.nb10Offset});
    }
    if (cv.kind == CodeViewKind::Rsds || cv.kind == CodeViewKind::Nb10) {
        f.push_back({"age", "Age", Decimal(cv.age), cv.age});
        f.push_back({"pdbPath", "PDB Path", PathText(cv, limits), std::nullopt});
    }
    return f;
}

}  // namespace korvane::model::debug
