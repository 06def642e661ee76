#include "model/clr/clr_texts.h"

#include "model/directory_texts.h"
#include "pe/flags.h"
#include "pe/number_text.h"

namespace korvane::model::clr {

namespace {

void AddDirectory(FieldTexts& f, std::string_view rvaKey, std::string_view rvaLabel, std::string_view sizeKey,
                  std::string_view sizeLabel, const pe::DataDirectory& d) {
    f.push_back({rvaKey, rvaLabel, Hex8(d.virtualAddress), d.virtualAddress});
    f.push_back({sizeKey, sizeLabel, Hex8(d.size), d.size});
}

}  // namespace

std::string_view MetadataStateText(MetadataState state) {
    switch (state) {
    case MetadataState::Absent:
        return "absent";
    case MetadataState::Unreadable:
        return "unreadable: its RVA is not in the file";
    case MetadataState::BadSignature:
        return "damaged: no BSJB signature";
    case MetadataState::Truncated:
        return "damaged: the root runs past the metadata or the end of the file";
    case MetadataState::Present:
        break;
    }
    return "present";
}

std::string StreamsEndText(const Metadata& m, const Limits& limits) {
    switch (m.streamsEnd) {
    case StreamsEnd::All:
        return {};
    case StreamsEnd::PastEnd:
        return "(more streams not shown: the headers run past the metadata or the end of the file)";
    case StreamsEnd::NameUnterminated:
        return "(more streams not shown: a name has no terminating zero within 32 bytes)";
    case StreamsEnd::Limit:
        break;
    }
    return "(more streams not shown: more than " + Decimal(limits.streams) + ")";
}

std::string ClrFlagsText(std::uint32_t flags) {
    std::string text = Hex8(flags);
    if (flags != 0) text += " (" + pe::FlagNamesLine(pe::ClrFlagsNames(flags)) + ")";
    return text;
}

std::string EntryPointText(const Header& h) {
    if (h.nativeEntryPoint()) return Hex8(h.entryPoint) + " (RVA)";
    if (h.entryPoint == 0) return Hex8(0) + " (none)";
    const std::uint32_t table = h.entryPoint >> 24, row = h.entryPoint & 0xFFFFFF;
    const std::string name = table == 0x06 ? "MethodDef" : table == 0x26 ? "File" : "table " + Hex8(table).substr(6);
    return Hex8(h.entryPoint) + " (" + name + " row " + Decimal(row) + ")";
}

FieldTexts HeaderFields(const ClrDirectory& c) {
    FieldTexts f = model::DirectoryFields("CLR Header", c.state, c.entry, c.offset);
    if (c.state != State::Present) return f;
    const Header& h = c.header;
    f.push_back({"cb", "cb", Hex8(h.cb), h.cb});
    f.push_back({"runtimeVersion", "Runtime Version",
                 Decimal(h.majorRuntimeVersion) + "." + Decimal(h.minorRuntimeVersion),
                 (std::uint64_t{h.majorRuntimeVersion} << 16) | h.minorRuntimeVersion});
    AddDirectory(f, "metaDataRva", "MetaData RVA", "metaDataSize", "MetaData Size", h.metaData);
    f.push_back({"flags", "Flags", ClrFlagsText(h.flags), h.flags});
    f.push_back(
        {"entryPoint", h.nativeEntryPoint() ? "EntryPointRVA" : "EntryPointToken", EntryPointText(h), h.entryPoint});
    AddDirectory(f, "resourcesRva", "Resources RVA", "resourcesSize", "Resources Size", h.resources);
    AddDirectory(f, "strongNameSignatureRva", "StrongNameSignature RVA", "strongNameSignatureSize",
                 "StrongNameSignature Size", h.strongNameSignature);
    AddDirectory(f, "codeManagerTableRva", "CodeManagerTable RVA", "codeManagerTableSize", "CodeManagerTable Size",
                 h.codeManagerTable);
    AddDirectory(f, "vTableFixupsRva", "VTableFixups RVA", "vTableFixupsSize", "VTableFixups Size", h.vTableFixups);
    AddDirectory(f, "exportAddressTableJumpsRva", "ExportAddressTableJumps RVA", "exportAddressTableJumpsSize",
                 "ExportAddressTableJumps Size", h.exportAddressTableJumps);
    AddDirectory(f, "managedNativeHeaderRva", "ManagedNativeHeader RVA", "managedNativeHeaderSize",
                 "ManagedNativeHeader Size", h.managedNativeHeader);
    return f;
}

FieldTexts MetadataFields(const Metadata& m, const Limits& limits) {
    FieldTexts f;
    f.push_back({"state", "Metadata", std::string(MetadataStateText(m.state)), std::nullopt});
    if (m.state == MetadataState::Absent || m.state == MetadataState::Unreadable) return f;
    f.push_back({"offset", "Offset", Hex8(static_cast<std::uint32_t>(m.offset)), m.offset});
    f.push_back({"signature", "Signature", Hex8(m.signature), m.signature});
    if (m.state == MetadataState::BadSignature) return f;
    f.push_back({"version", "Version", Decimal(m.majorVersion) + "." + Decimal(m.minorVersion),
                 (std::uint64_t{m.majorVersion} << 16) | m.minorVersion});
    f.push_back({"reserved", "Reserved", Hex8(m.reserved), m.reserved});
    f.push_back({"length", "Length", Hex8(m.length), m.length});
    std::string version(m.version);
    if (m.versionCut) version += " (cut: longer than " + Decimal(limits.versionBytes) + " bytes)";
    f.push_back({"versionString", "Version String", std::move(version), std::nullopt});
    if (m.state != MetadataState::Present) return f;
    f.push_back({"flags", "Flags", Hex8(m.flags), m.flags});
    f.push_back({"streams", "Streams", Decimal(m.streamCount), m.streamCount});
    return f;
}

FieldTexts StreamFields(const Stream& s) {
    FieldTexts f = {
        {"name", "Name", std::string(s.name), std::nullopt},
        {"offset", "Offset", Hex8(s.offset), s.offset},
        {"size", "Size", Hex8(s.size), s.size},
    };
    if (!s.inMetadata) f.push_back({"outside", "Note", "runs past the metadata's size", std::nullopt});
    return f;
}

}  // namespace korvane::model::clr
