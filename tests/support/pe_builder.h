#pragma once
// Builds PE32 and PE32+ images in memory, exactly as a test needs them:
// sections and imports laid out for you, and raw bytes put anywhere to make
// odd layouts, truncations and hostile tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/layout.h"

namespace korvane::test {

struct SectionSpec {
    std::string name;  // up to 8 bytes, zero-padded
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t sizeOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
    std::uint32_t characteristics = 0;
};

class PeBuilder {
public:
    // An ordinary image of that layout: its Magic, machine, header sizes, and
    // the section table right after its NT headers (248 or 264 bytes on).
    explicit PeBuilder(pe::Layout layout = pe::Layout::Pe32);
    static PeBuilder Pe32Plus() { return PeBuilder(pe::Layout::Pe32Plus); }

    PeBuilder& lfanew(std::uint32_t value);
    PeBuilder& addSection(const SectionSpec& section);
    // Overrides the section count written in the file header (default: the sections added).
    PeBuilder& numberOfSections(std::uint16_t count);
    // A field of the NT headers, at its offset from e_lfanew.
    PeBuilder& nt16(std::uint32_t offset, std::uint16_t value);
    PeBuilder& nt32(std::uint32_t offset, std::uint32_t value);
    PeBuilder& nt64(std::uint32_t offset, std::uint64_t value);
    // ImageBase, 4 or 8 bytes at the layout's offset.
    PeBuilder& imageBase(std::uint64_t value);
    // Data directory entry `index` at the layout's offset.
    PeBuilder& dataDirectory(std::uint32_t index, std::uint32_t rva, std::uint32_t size);
    // Raw bytes at a file offset; the file grows to hold them.
    PeBuilder& put8(std::uint64_t offset, std::uint8_t value);
    PeBuilder& put16(std::uint64_t offset, std::uint16_t value);
    PeBuilder& put32(std::uint64_t offset, std::uint32_t value);
    PeBuilder& put64(std::uint64_t offset, std::uint64_t value);
    PeBuilder& putString(std::uint64_t offset, const std::string& text, bool zeroTerminated = true);
    PeBuilder& putBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    // Pads or cuts the finished file to exactly this size.
    PeBuilder& fileSize(std::uint64_t size);

    std::uint32_t e_lfanew() const { return lfanew_; }
    pe::Layout layout() const { return layout_; }
    // Where the section table starts.
    std::uint64_t sectionTable() const;
    std::vector<std::uint8_t> build() const;

private:
    struct Patch {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
        bool nt;  // offset counts from e_lfanew
    };
    pe::Layout layout_;
    std::uint32_t lfanew_ = 0x80;
    std::vector<SectionSpec> sections_;
    std::optional<std::uint16_t> numberOfSections_;
    std::vector<Patch> patches_;
    std::optional<std::uint64_t> fileSize_;
};

// One lookup-table entry: by name (with its hint), by ordinal (bit 31 or, in
// a PE32+ image, bit 63 set), or any raw value as wide as the layout's entries.
struct ImportEntry {
    static ImportEntry Name(std::string name, std::uint16_t hint = 0) { return {std::move(name), hint, {}, {}}; }
    static ImportEntry Ordinal(std::uint16_t ordinal) { return {{}, 0, ordinal, {}}; }
    static ImportEntry Raw(std::uint64_t value) { return {{}, 0, {}, value}; }
    std::string name;
    std::uint16_t hint = 0;
    std::optional<std::uint16_t> ordinal;
    std::optional<std::uint64_t> raw;
};

struct DllSpec {
    std::string name;
    std::vector<ImportEntry> entries;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t forwarderChain = 0;
    // The import address table; by default a copy of the lookup table.
    std::optional<std::vector<std::uint32_t>> iat = std::nullopt;
    // The same for a PE32+ image, whose entries are 64-bit (`iat` is then unused).
    std::optional<std::vector<std::uint64_t>> iat64 = std::nullopt;
};

struct ImportLayout {
    std::uint32_t directoryRva = 0;
    std::vector<std::uint32_t> originalFirstThunk, name, firstThunk;  // per DLL, RVAs
    std::uint32_t sectionVa = 0, sectionRaw = 0, sectionSize = 0;
};

// Adds an ".idata" section at `virtualAddress` / `pointerToRawData` holding the
// descriptors (ended by a zero one), lookup tables, address tables, hint/name
// entries and DLL names, and points data directory 1 at it; the tables'
// entries are as wide as the builder's layout says.
ImportLayout AddImports(PeBuilder& pe, const std::vector<DllSpec>& dlls, std::uint32_t virtualAddress = 0x3000,
                        std::uint32_t pointerToRawData = 0x1000);

// An export directory as a linker lays it out: the directory, the address,
// name and ordinal tables, the DLL name, the names and the forwarder strings,
// in that order in one ".edata" section that data directory 0 covers whole.
// Each override writes its value in place of the one the layout gives.
struct ExportSpec {
    std::string dllName = "TEST.dll";
    std::uint32_t characteristics = 0, timeDateStamp = 0, base = 1;
    std::uint16_t majorVersion = 0, minorVersion = 0;
    // The address table: an RVA per entry (0 for an unused one), or, where
    // `forwarders` has the index, the RVA of that forwarder string.
    std::vector<std::uint32_t> functions;
    std::vector<std::pair<std::size_t, std::string>> forwarders;
    // The name table in its order, each with its ordinal-table entry.
    std::vector<std::pair<std::string, std::uint16_t>> names;
    std::optional<std::uint32_t> numberOfFunctions, numberOfNames, addressOfFunctions, addressOfNames,
        addressOfNameOrdinals, nameRva, directorySize;
};

struct ExportLayout {
    std::uint32_t directoryRva = 0, directorySize = 0;
    std::uint32_t functionsRva = 0, namesRva = 0, ordinalsRva = 0, dllNameRva = 0;
    std::vector<std::uint32_t> nameRvas;       // per name
    std::vector<std::uint32_t> forwarderRvas;  // per forwarder, in `forwarders` order
    std::uint32_t sectionVa = 0, sectionRaw = 0, sectionSize = 0;
};
ExportLayout AddExports(PeBuilder& pe, const ExportSpec& spec, std::uint32_t virtualAddress = 0x6000,
                        std::uint32_t pointerToRawData = 0x2000);

// A Rich header as a linker lays it out at `at` (before e_lfanew): "DanS",
// three words of padding, each entry's compId (product id above, build
// below) and count, "Rich" and the key; every word but the last two XORed
// with the key. Returns the offset just past the key.
struct RichEntrySpec {
    std::uint16_t productId = 0;
    std::uint16_t build = 0;
    std::uint32_t count = 0;
};
std::uint64_t PutRichHeader(PeBuilder& pe, std::uint64_t at, const std::vector<RichEntrySpec>& entries,
                            std::uint32_t key);

// One delay-loaded DLL: its functions (ImportEntry as for the import table),
// its Attributes (RVA_BASED by default) and the optional tables.
struct DelayDllSpec {
    std::string name;
    std::vector<ImportEntry> entries;
    std::uint32_t attributes = 1;
    std::uint32_t timeDateStamp = 0;
    bool bound = false;   // a bound IAT, each entry the IAT's plus 0x1000
    bool unload = false;  // an unload table, a copy of the IAT
};

struct DelayImportLayout {
    std::uint32_t directoryRva = 0, directorySize = 0;
    // Per DLL, RVAs (even where the descriptor stores virtual addresses).
    std::vector<std::uint32_t> name, moduleHandle, iat, nameTable, bound, unload;
    std::uint32_t sectionVa = 0, sectionRaw = 0, sectionSize = 0;
};

// A ".didat" section holding the delay-load descriptors (ended by a zero one),
// each DLL's module handle, name table, address table (entries ImageBase +
// 0x1000 + 16 n), optional tables, hint/name entries and names, and data
// directory 13 pointing at it. Where a PE32 DLL's Attributes lack RVA_BASED,
// its descriptor's addresses and its name table's name entries are written
// as virtual addresses (`imageBase` added). `imageBase` 0 is the builder's
// own for its layout.
DelayImportLayout AddDelayImports(PeBuilder& pe, const std::vector<DelayDllSpec>& dlls,
                                  std::uint32_t virtualAddress = 0x7000, std::uint32_t pointerToRawData = 0x3000,
                                  std::uint64_t imageBase = 0);

// A small ordinary image: .text, .rdata, .data, and imports of two DLLs.
std::vector<std::uint8_t> SampleImage();

// A file in a private temporary folder, removed with the folder.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace korvane::test
