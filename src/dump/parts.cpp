/*
 * Holds the one table of parts and the functions that turn keys into bits and back into lists.
 * Each row ties a key to its bit, its writer and, for some, a function that decodes ahead of the
 * output; the order of the rows is the order of printing, while the bit values are free of it. A
 * choice of parts travels as an unsigned with one bit per part, so two rows must not share a bit
 * and no row may have bit 0, which stands for an unknown key. The lookups take the list as a span,
 * so they work the same on a list other than this table.
 */
#include "dump/parts.h"

#include "image/image_file.h"
#include "model/directories/directory_nodes.h"

namespace korvane::dump {

// Each part's own file (parts/) writes it.
bool WriteHeaders(const PartInput& input, Printer& printer);
// The table below takes the address of each of these functions. A definition with other parameters
// would be a separate overload, and the link would then fail for want of this one.
bool WriteSections(const PartInput& input, Printer& printer);
// Imports and exports have a named function for deciding; where other rows decode ahead, a lambda
// asks the image for the structure and drops the result, as the call itself is what matters.
void DecideImports(const model::Image& image);
bool WriteImports(const PartInput& input, Printer& printer);
void DecideExports(const model::Image& image);
bool WriteExports(const PartInput& input, Printer& printer);
bool WriteResources(const PartInput& input, Printer& printer);
bool WriteRich(const PartInput& input, Printer& printer);
bool WriteDebug(const PartInput& input, Printer& printer);
bool WriteTls(const PartInput& input, Printer& printer);
bool WriteDelayImports(const PartInput& input, Printer& printer);
bool WriteRelocations(const PartInput& input, Printer& printer);
bool WriteLoadConfig(const PartInput& input, Printer& printer);
bool WriteExceptions(const PartInput& input, Printer& printer);
bool WriteClr(const PartInput& input, Printer& printer);
bool WriteOverlay(const PartInput& input, Printer& printer);
bool WriteLayout(const PartInput& input, Printer& printer);
bool WriteHashes(const PartInput& input, Printer& printer);
bool WriteSignature(const PartInput& input, Printer& printer);

namespace {

// `headers` is PE Info, the header details no page shows as fields of their
// own, the data directories and the entry point's converter.
constexpr PartRecord kParts[] = {
    {"headers",
     "PE Info",
     1u << 0,
     nullptr,
     &WriteHeaders,
     true,
     {},
     "PE Info, the header details, the data directories, the entry point's offset"},
    {"sections",
     "Section Headers",
     1u << 1,
     nullptr,
     &WriteSections,
     true,
     {},
     "the section headers, their flags by name, each section's and the overlay's entropy"},
    {"imports",
     "Import Table",
     1u << 2,
     &DecideImports,
     &WriteImports,
     true,
     {},
     "the import tree, each DLL's descriptor and thunk rows"},
    {"exports",
     "Export Table",
     1u << 3,
     &DecideExports,
     &WriteExports,
     true,
     {},
     "the export directory and its exports in ordinal order"},
    {"resources",
     "Resources",
     1u << 4,
     [](const model::Image& image) { (void)image.resources(); },
     &WriteResources,
     true,
     {},
     "the resource tree, version information, manifest, strings and icons"},
    // The Directories page's structures, one part each.
    {"rich", model::kRichTitle, 1u << 5, [](const model::Image& image) { (void)image.rich(); }, &WriteRich, true,
     "directories", "the Rich header: its key, entries and checksum"},
    {"debug", model::kDebugTitle, 1u << 9, [](const model::Image& image) { (void)image.debug(); }, &WriteDebug, true,
     "directories", "the debug directory: each entry, the PDB path, GUID and age"},
    {"tls", model::kTlsTitle, 1u << 10, [](const model::Image& image) { (void)image.tls(); }, &WriteTls, true,
     "directories", "the TLS directory: its fields and callbacks"},
    {"clr", model::kClrTitle, 1u << 15, [](const model::Image& image) { (void)image.clr(); }, &WriteClr, true,
     "directories", "the .NET CLR header, its metadata root and streams"},
    {"overlay", model::kOverlayTitle, 1u << 16, [](const model::Image& image) { (void)image.overlay(); }, &WriteOverlay,
     true, "directories", "the data after the last section: offset, size and first bytes"},
    {"delayimports", model::kDelayImportsTitle, 1u << 11, nullptr, &WriteDelayImports, true, "directories",
     "the delay-load imports: each descriptor and its functions"},
    {"relocations", model::kRelocationsTitle, 1u << 12, nullptr, &WriteRelocations, true, "directories",
     "the base relocations: counts by type and each block"},
    {"loadconfig", model::kLoadConfigTitle, 1u << 13, nullptr, &WriteLoadConfig, true, "directories",
     "the load config fields its Size covers, GuardFlags decoded"},
    {"exceptions", model::kExceptionsTitle, 1u << 14, nullptr, &WriteExceptions, true, "directories",
     "the exception table: count, first and last entries, its faults"},
    {"layout",
     "Layout",
     1u << 6,
     nullptr,
     &WriteLayout,
     false,
     {},
     "every band along the file with its place and entropy"},
    // Both read the whole file (hashing, some 1.2 s a GB): chosen by name only.
    {"signature",
     "Signature & Hashes",
     1u << 8,
     nullptr,
     &WriteSignature,
     false,
     {},
     "the Authenticode verdict, certificate table, signatures and certificates"},
    {"hashes", "Hashes", 1u << 7, nullptr, &WriteHashes, false, "signature",
     "the file's, each section's and the overlay's digests, imphash, Rich hash, checksum"},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run and can serve as the
// default argument in parts.h.
std::span<const PartRecord> Parts() { return kParts; }

// Without a file behind the image there is nothing that could change, so the answer is false and
// the null pointer is not followed.
bool PartInput::changed() const { return file && BytesChangedSinceOpen(*file); }

// Despite the name, parts with byDefault false stay out. For the table above that leaves out
// layout, hashes and signature (bits 6, 7 and 8) and gives 0x1FE3F.
unsigned AllParts(std::span<const PartRecord> parts) {
    unsigned bits = 0;
    for (const PartRecord& p : parts)
        if (p.byDefault) bits |= p.bit;
    return bits;
}

// Keys are compared exactly, so "TLS" or " tls" does not find "tls". If a key stood twice in a
// list, the first row would win.
unsigned PartBit(std::string_view key, std::span<const PartRecord> parts) {
    for (const PartRecord& p : parts)
        if (p.key == key) return p.bit;
    return 0;
}

// Order and repeats make no difference: "tls,headers" gives 1024 | 1 = 1025, and so does
// "headers,tls,tls". One bad name refuses the whole list, so a misspelt part is not silently
// skipped.
std::optional<unsigned> ParseParts(std::string_view list, std::span<const PartRecord> parts) {
    if (list.empty()) return std::nullopt;
    unsigned bits = 0;
    while (true) {
        const std::size_t comma = list.find(',');
        // Without a comma the count is npos and substr takes the whole rest. An empty name, as
        // after the comma in "tls,", finds no key and is refused below.
        const unsigned bit = PartBit(list.substr(0, comma), parts);
        if (bit == 0) return std::nullopt;
        bits |= bit;
        // The only successful way out. It has to come before the prefix is removed, because npos +
        // 1 would wrap to 0 and the last name would be read again without end.
        if (comma == std::string_view::npos) return bits;
        list.remove_prefix(comma + 1);
    }
}

// Serves both the help and the error for a bad --only. The space after each comma is for reading;
// ParseParts would take it as part of the next key.
std::string PartKeys(std::span<const PartRecord> parts) {
    std::string keys;
    for (const PartRecord& p : parts) {
        if (!keys.empty()) keys += ", ";
        keys += p.key;
    }
    return keys;
}

}  // namespace korvane::dump
