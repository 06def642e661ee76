#include "model/tls/tls_texts.h"

#include "model/directory_texts.h"
#include "pe/flags.h"
#include "pe/number_text.h"

namespace korvane::model::tls {

namespace {

std::string Address(const TlsDirectory& t, std::uint64_t value) {
    std::string text;
    AssignHex(text, value, pe::Traits(t.layout).hexDigits);
    return text;
}

}  // namespace

std::string ListEndText(const TlsDirectory& t, const Limits& limits) {
    switch (t.listEnd) {
    case ListEnd::NoList:
    case ListEnd::Terminator:
        return {};
    case ListEnd::NoRva:
        return "(no callbacks read: AddressOfCallBacks lies outside the image)";
    case ListEnd::Unreadable:
        return "(no callbacks read: AddressOfCallBacks is not in the file)";
    case ListEnd::EndOfData:
        return "(the callback list has no terminating zero: it ends with the file's data)";
    case ListEnd::Limit:
        break;
    }
    return "(more callbacks not shown: more than " + Decimal(limits.callbacks) + ")";
}

FieldTexts DirectoryFields(const TlsDirectory& t) {
    FieldTexts f = model::DirectoryFields("TLS Directory", t.state, t.entry, t.offset);
    if (t.state != State::Present) return f;
    f.push_back({"startAddressOfRawData", "StartAddressOfRawData", Address(t, t.startAddressOfRawData),
                 t.startAddressOfRawData});
    f.push_back(
        {"endAddressOfRawData", "EndAddressOfRawData", Address(t, t.endAddressOfRawData), t.endAddressOfRawData});
    f.push_back({"addressOfIndex", "AddressOfIndex", Address(t, t.addressOfIndex), t.addressOfIndex});
    f.push_back({"addressOfCallBacks", "AddressOfCallBacks", Address(t, t.addressOfCallBacks), t.addressOfCallBacks});
    f.push_back({"sizeOfZeroFill", "SizeOfZeroFill", Hex8(t.sizeOfZeroFill), t.sizeOfZeroFill});
    // Only the alignment field is defined here, named as a section's is.
    std::string characteristics = Hex8(t.characteristics);
    if (t.characteristics != 0)
        characteristics += " (" + pe::FlagNamesLine(pe::SectionCharacteristicsNames(t.characteristics)) + ")";
    f.push_back({"characteristics", "Characteristics", std::move(characteristics), t.characteristics});
    f.push_back({"callbacks", "Callbacks", Decimal(t.callbacks.size()), t.callbacks.size()});
    return f;
}

FieldTexts CallbackFields(const TlsDirectory& t, const Callback& c, std::span<const pe::SectionHeader> sections) {
    std::string section = "(no section)";
    if (c.section && *c.section < sections.size()) section = std::string(sections[*c.section].nameText());
    FieldTexts f;
    f.push_back({"va", "VA", Address(t, c.va), c.va});
    if (c.rva) f.push_back({"rva", "RVA", Hex8(*c.rva), *c.rva});
    else f.push_back({"rva", "RVA", "(outside the image)", std::nullopt});
    const auto index = c.section ? std::optional<std::uint64_t>(*c.section) : std::nullopt;
    f.push_back({"section", "Section", std::move(section), index});
    return f;
}

}  // namespace korvane::model::tls
