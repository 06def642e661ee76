#include "dump/parts.h"

#include "image/image_file.h"

namespace korvane::dump {

// Each part's own file (parts/) writes it.
bool WriteHeaders(const PartInput& input, Printer& printer);
bool WriteSections(const PartInput& input, Printer& printer);
void DecideImports(const model::Image& image);
bool WriteImports(const PartInput& input, Printer& printer);
void DecideExports(const model::Image& image);
bool WriteExports(const PartInput& input, Printer& printer);
bool WriteResources(const PartInput& input, Printer& printer);
bool WriteDirectories(const PartInput& input, Printer& printer);
bool WriteLayout(const PartInput& input, Printer& printer);
bool WriteHashes(const PartInput& input, Printer& printer);
bool WriteSignature(const PartInput& input, Printer& printer);

namespace {

// `headers` is PE Info, the header details no page shows as fields of their
// own, the data directories and the entry point's converter.
constexpr PartRecord kParts[] = {
    {"headers", "PE Info", 1u << 0, nullptr, &WriteHeaders},
    {"sections", "Section Headers", 1u << 1, nullptr, &WriteSections},
    {"imports", "Import Table", 1u << 2, &DecideImports, &WriteImports},
    {"exports", "Export Table", 1u << 3, &DecideExports, &WriteExports},
    {"resources", "Resources", 1u << 4, [](const model::Image& image) { (void)image.resources(); }, &WriteResources},
    {"directories", "Directories", 1u << 5,
     [](const model::Image& image) {
         (void)image.rich(), (void)image.debug(), (void)image.tls(), (void)image.clr(), (void)image.overlay();
     },
     &WriteDirectories, false},
    {"layout", "Layout", 1u << 6, nullptr, &WriteLayout, false},
    // Both read the whole file (hashing, some 1.2 s a GB): chosen by name only.
    {"signature", "Signature & Hashes", 1u << 8, nullptr, &WriteSignature, false},
    {"hashes", "Hashes", 1u << 7, nullptr, &WriteHashes, false},
};

}  // namespace

std::span<const PartRecord> Parts() { return kParts; }

bool PartInput::changed() const { return file && BytesChangedSinceOpen(*file); }

unsigned AllParts(std::span<const PartRecord> parts) {
    unsigned bits = 0;
    for (const PartRecord& p : parts)
        if (p.byDefault) bits |= p.bit;
    return bits;
}

unsigned PartBit(std::string_view key, std::span<const PartRecord> parts) {
    for (const PartRecord& p : parts)
        if (p.key == key) return p.bit;
    return 0;
}

std::optional<unsigned> ParseParts(std::string_view list, std::span<const PartRecord> parts) {
    if (list.empty()) return std::nullopt;
    unsigned bits = 0;
    while (true) {
        const std::size_t comma = list.find(',');
        const unsigned bit = PartBit(list.substr(0, comma), parts);
        if (bit == 0) return std::nullopt;
        bits |= bit;
        if (comma == std::string_view::npos) return bits;
        list.remove_prefix(comma + 1);
    }
}

std::string PartKeys(std::span<const PartRecord> parts) {
    std::string keys;
    for (const PartRecord& p : parts) {
        if (!keys.empty()) keys += ", ";
        keys += p.key;
    }
    return keys;
}

}  // namespace korvane::dump
