#pragma once
// The delay-load import directory (data directory entry 13) as values: each
// IMAGE_DELAYLOAD_DESCRIPTOR's fields, its DLL's name, and the functions its
// import name table lists, by name (with the hint) or by ordinal, beside the
// delay import address table's entries (and the bound table's, where there
// is one).
//
// Attributes bit 0 (RVA_BASED) says the descriptor's fields are RVAs, as
// every linker since Visual C++ 7 writes them. Without it a PE32 image is of
// the older form: its fields, and the name table's entries that name
// functions, are virtual addresses, read here as RVAs by taking ImageBase off
// them (wrapping; a field of 0 stays 0, no table). No compiler wrote that
// form for 64-bit images: there the fields are read as RVAs whatever the bit
// says, and the record says the bit is missing.
//
// Every read is as the loader maps the image. The descriptor list ends at a
// descriptor whose DllNameRVA is 0 (as the delay-load helper's own walk
// ends), at one not wholly in the file, and at the limits below. Each name
// table ends at its zero entry, at the end of the file and at the limits.
// Names are seen where they lie, so a record is read while its image's bytes are.
// A function's name RVA is its entry's low 31 bits (less ImageBase in the older form).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::delay_imports {

inline constexpr std::uint32_t kDirectoryIndex = 13;
inline constexpr std::uint32_t kDescriptorSize = 32;
inline constexpr std::uint32_t kRvaBased = 0x1;  // Attributes: the fields are RVAs

struct DelayImportsLimits {
    // Descriptors walked: images delay-load from a few DLLs, rarely tens.
    std::size_t descriptors = 65536;
    // Entries taken from one name table: 16-bit ordinals number no more.
    std::size_t entriesPerTable = 65536;
    // Functions over all descriptors: twice the largest table we aim to show quickly.
    std::size_t functions = 2'000'000;
    // Bytes of names over all descriptors and functions: names that run on
    // to the end of a big file, or many entries sharing one.
    std::size_t nameBytes = std::size_t{64} << 20;
};

enum class State : std::uint8_t {
    Absent,      // no directory entry 13, or its RVA is 0
    Unreadable,  // its RVA does not translate, or the first descriptor is not wholly in the file
    Present,
};

enum class Addressing : std::uint8_t {
    Rva,             // Attributes has RVA_BASED
    VirtualAddress,  // a PE32 image without it: ImageBase is taken off every address
    RvaBitMissing,   // a PE32+ image without it: read as RVAs all the same
};

// How a descriptor's name table ended.
enum class TableEnd : std::uint8_t {
    None,          // the descriptor has no name table (its RVA is 0)
    Terminator,    // a zero entry
    Unmapped,      // its RVA does not translate
    PastFile,      // the file ends before a zero entry
    LimitReached,  // entries were left out by a limit
};

struct Descriptor {
    // The fields as stored.
    std::uint32_t attributes = 0;
    std::uint32_t dllNameRva = 0;
    std::uint32_t moduleHandleRva = 0;
    std::uint32_t importAddressTableRva = 0;
    std::uint32_t importNameTableRva = 0;
    std::uint32_t boundImportAddressTableRva = 0;
    std::uint32_t unloadInformationTableRva = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint64_t fileOffset = 0;
    Addressing addressing = Addressing::Rva;
    // The address fields as the RVAs they stand for (the stored ones unless
    // the descriptor is of the older form).
    std::uint32_t dllName = 0, moduleHandle = 0, importAddressTable = 0, importNameTable = 0,
                  boundImportAddressTable = 0, unloadInformationTable = 0;
    std::string_view name;  // up to its zero byte or the end of the file
    bool nameReadable = false;
    std::uint32_t firstFunction = 0;  // in DelayImports::functions
    std::uint32_t functionCount = 0;
    TableEnd tableEnd = TableEnd::None;
};

enum class FunctionKind : std::uint8_t {
    ByName,      // its hint and name may each still be unreadable (hasHint, hasName)
    ByOrdinal,   // bit 31 (bit 63 in PE32+) set: the low 16 bits
    Unreadable,  // a PE32+ entry without bit 63 but with any of bits 31 to 62 set
};

// One function of a descriptor: 32 bytes, a million of them for a large
// table. Its name is not copied: the record says where it lies in the file.
struct Function {
    std::uint64_t nameTableEntry = 0;  // as stored
    std::uint64_t address = 0;         // the delay IAT's entry at the same place
    std::uint32_t nameAt = 0;          // ByName: the name's file offset, where hasName()
    std::uint32_t nameLength = 0;
    std::uint16_t hint = 0;
    std::uint16_t ordinal = 0;
    FunctionKind kind = FunctionKind::Unreadable;
    std::uint8_t flags = 0;

    static constexpr std::uint8_t kHint = 1, kName = 2, kAddress = 4, kBoundAddress = 8;
    bool hasHint() const { return flags & kHint; }
    bool hasName() const { return flags & kName; }
    bool hasAddress() const { return flags & kAddress; }
    bool hasBoundAddress() const { return flags & kBoundAddress; }
};

static_assert(sizeof(Function) == 32);

struct DelayImports {
    State state = State::Absent;
    pe::DataDirectory entry;
    std::vector<Descriptor> descriptors;
    std::vector<Function> functions;
    // The bound IAT's entry of each function, where any descriptor has a
    // bound table (then one per function, 0 where it has none); else empty.
    std::vector<std::uint64_t> boundAddresses;
    bool listCut = false;  // the list ran to the end of the file without a terminator
    bool leftOut = false;  // a limit left descriptors or functions out
    // The image's bytes, which the functions' names lie in.
    const char* file = nullptr;

    std::string_view name(const Function& f) const {
        return f.hasName() ? std::string_view(file + f.nameAt, f.nameLength) : std::string_view();
    }
    std::uint64_t boundAddress(std::size_t function) const {
        return function < boundAddresses.size() ? boundAddresses[function] : 0;
    }
};

// Where the delay IAT's entry of the descriptor's function `index` lies.
inline std::uint32_t SlotRva(const Descriptor& d, std::uint32_t index, pe::Layout layout) {
    return d.importAddressTable + index * (layout == pe::Layout::Pe32Plus ? 8u : 4u);
}

DelayImports DecodeDelayImports(const model::Image& image, const DelayImportsLimits& limits = {});

}  // namespace korvane::model::delay_imports
