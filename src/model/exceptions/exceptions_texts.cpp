#include "model/exceptions/exceptions_texts.h"

#include "pe/number_text.h"

namespace korvane::model::exceptions {

namespace {

FieldText Hex(std::string_view key, std::uint32_t v) { return {key, key, Hex8(v), v, {}}; }

void EntryFields(std::vector<FieldText>& out, const RuntimeFunction& f, Format format, bool first) {
    if (format == Format::X64) {
        out.push_back(Hex(first ? "FirstBeginAddress" : "LastBeginAddress", f.beginAddress));
        out.push_back(Hex(first ? "FirstEndAddress" : "LastEndAddress", f.endAddress));
        out.push_back(Hex(first ? "FirstUnwindInfoAddress" : "LastUnwindInfoAddress", f.unwindData));
    } else {
        out.push_back(Hex(first ? "FirstBeginAddress" : "LastBeginAddress", f.beginAddress));
        out.push_back(Hex(first ? "FirstUnwindData" : "LastUnwindData", f.unwindData));
    }
}

}  // namespace

std::string_view FormatName(Format f) { return f == Format::X64 ? "x64" : "ARM64"; }

std::vector<FieldText> ExceptionFields(const Exceptions& t) {
    std::vector<FieldText> fields = {Hex("VirtualAddress", t.entry.virtualAddress), Hex("Size", t.entry.size)};
    if (t.state != State::Present && t.state != State::Unreadable) return fields;
    fields.push_back({"Format", "Format", std::string(FormatName(t.format)), {}, {}});
    fields.push_back({"Entries", "Entries", Decimal(t.count), t.count, {}});
    if (t.read != t.count) fields.push_back({"EntriesRead", "Entries read", Decimal(t.read), t.read, {}});
    if (t.first) EntryFields(fields, *t.first, t.format, true);
    if (t.last) EntryFields(fields, *t.last, t.format, false);
    return fields;
}

std::vector<std::string> Notices(const Exceptions& t) {
    std::vector<std::string> notices;
    if (t.state == State::Unsupported) notices.emplace_back(kUnsupportedText);
    if (t.state != State::Present) return notices;
    if (t.remainder != 0)
        notices.push_back("(malformed: the directory's size is not a multiple of " + Decimal(EntrySize(t.format)) +
                          " bytes; " + Decimal(t.remainder) + " bytes left over)");
    if (t.cut) notices.emplace_back("(more entries not read: the exception table runs past the end of the file)");
    if (t.leftOut) notices.emplace_back("(more entries not read: the exception table is too large)");
    if (!t.sorted)
        notices.push_back("(unsorted: entry " + Decimal(t.firstUnsorted) + " does not begin after the one before it)");
    if (t.malformedEntries != 0)
        notices.push_back("(malformed: " + Decimal(t.malformedEntries) +
                          " entries cannot be sound, the first is entry " + Decimal(t.firstMalformed) + ")");
    return notices;
}

std::array<std::string, 3> EntryRowTexts(const RuntimeFunction& f, Format format) {
    if (format == Format::X64) return {Hex8(f.beginAddress), Hex8(f.endAddress), Hex8(f.unwindData)};
    return {Hex8(f.beginAddress), Hex8(f.unwindData), Decimal(Arm64Flag(f.unwindData))};
}

}  // namespace korvane::model::exceptions
