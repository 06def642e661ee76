#include "model/delay_imports/delay_imports_texts.h"

#include "model/imports/import_walk.h"
#include "pe/flags.h"
#include "pe/number_text.h"

namespace korvane::model::delay_imports {

namespace {

constexpr pe::Bit kAttributeBits[] = {{kRvaBased, "RVA_BASED"}};

std::uint32_t Digits(pe::Layout layout) { return pe::Traits(layout).hexDigits; }

std::string Hex(std::uint64_t v, pe::Layout layout) {
    std::string s;
    AssignHex(s, v, Digits(layout));
    return s;
}

}  // namespace

std::string DllText(const Descriptor& d) {
    return d.nameReadable ? std::string(d.name) : imports::UnreadableDllNameText(d.dllName);
}

std::string FunctionText(const DelayImports& d, std::size_t function, pe::Layout layout) {
    const Function& f = d.functions[function];
    if (f.kind == FunctionKind::ByOrdinal) return Decimal(f.ordinal);
    if (f.kind == FunctionKind::ByName && f.hasName()) return std::string(d.name(f));
    return imports::UnreadableFunctionNameText(f.nameTableEntry, Digits(layout));
}

std::vector<std::string> AttributeNames(std::uint32_t attributes) {
    return pe::BitNames(attributes, kAttributeBits, 8);
}

std::vector<FieldText> DescriptorFields(const Descriptor& d) {
    const auto field = [](std::string_view key, std::uint32_t v) { return FieldText{key, key, Hex8(v), v, {}}; };
    std::vector<FieldText> fields = {
        field("Attributes", d.attributes),
        field("DllNameRVA", d.dllNameRva),
        field("ModuleHandleRVA", d.moduleHandleRva),
        field("ImportAddressTableRVA", d.importAddressTableRva),
        field("ImportNameTableRVA", d.importNameTableRva),
        field("BoundImportAddressTableRVA", d.boundImportAddressTableRva),
        field("UnloadInformationTableRVA", d.unloadInformationTableRva),
        field("TimeDateStamp", d.timeDateStamp),
    };
    fields[0].flags = AttributeNames(d.attributes);
    return fields;
}

std::string_view AddressingText(Addressing a) {
    switch (a) {
    case Addressing::VirtualAddress:
        return "(the older form: its fields are virtual addresses, read as RVAs with ImageBase taken off)";
    case Addressing::RvaBitMissing:
        return "(Attributes lacks RVA_BASED: its fields are read as RVAs all the same)";
    default:
        return {};
    }
}

std::string_view TableEndText(TableEnd end) {
    switch (end) {
    case TableEnd::Unmapped:
        return "(the import name table's RVA is not in the image)";
    case TableEnd::PastFile:
        return "(more entries not read: the import name table runs past the end of the file)";
    case TableEnd::LimitReached:
        return imports::kEntriesLeftOutText;
    default:
        return {};
    }
}

std::array<std::string, 5> FunctionRowTexts(const DelayImports& d, std::size_t function, pe::Layout layout) {
    const Function& f = d.functions[function];
    return {Hex(f.nameTableEntry, layout), f.hasHint() ? Hex8(f.hint) : std::string(),
            FunctionText(d, function, layout), f.hasAddress() ? Hex(f.address, layout) : std::string(),
            f.hasBoundAddress() ? Hex(d.boundAddress(function), layout) : std::string()};
}

std::string_view ListNotice(const DelayImports& d) {
    if (d.leftOut) return kLeftOutText;
    if (d.listCut) return kListCutText;
    return {};
}

}  // namespace korvane::model::delay_imports
