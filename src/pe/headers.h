#pragma once
// The header records of an image: the DOS header, the file header, the
// optional header in either layout and its data directory table. Decoded
// once, from the header copies the open makes; every text and number shown
// of them is made from these records.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pe/layout.h"
#include "pe/offsets.h"

namespace korvane::pe {

struct DosHeader {
    std::uint16_t e_magic = 0;  // "MZ" in an ordinary image; never tested
    std::uint32_t e_lfanew = 0;
};

struct FileHeader {
    std::uint16_t machine = 0;
    std::uint16_t numberOfSections = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint32_t pointerToSymbolTable = 0;
    std::uint32_t numberOfSymbols = 0;
    std::uint16_t sizeOfOptionalHeader = 0;
    std::uint16_t characteristics = 0;
};

// Both layouts in one record: the fields PE32+ widens to 64 bits are 64-bit
// here, and BaseOfData, which PE32+ lacks, is 0 there.
struct OptionalHeader {
    std::uint16_t magic = 0;
    std::uint8_t majorLinkerVersion = 0;
    std::uint8_t minorLinkerVersion = 0;
    std::uint32_t sizeOfCode = 0;
    std::uint32_t sizeOfInitializedData = 0;
    std::uint32_t sizeOfUninitializedData = 0;
    std::uint32_t addressOfEntryPoint = 0;
    std::uint32_t baseOfCode = 0;
    std::uint32_t baseOfData = 0;
    std::uint64_t imageBase = 0;
    std::uint32_t sectionAlignment = 0;
    std::uint32_t fileAlignment = 0;
    std::uint16_t majorOperatingSystemVersion = 0;
    std::uint16_t minorOperatingSystemVersion = 0;
    std::uint16_t majorImageVersion = 0;
    std::uint16_t minorImageVersion = 0;
    std::uint16_t majorSubsystemVersion = 0;
    std::uint16_t minorSubsystemVersion = 0;
    std::uint32_t win32VersionValue = 0;
    std::uint32_t sizeOfImage = 0;
    std::uint32_t sizeOfHeaders = 0;
    std::uint32_t checkSum = 0;
    std::uint16_t subsystem = 0;
    std::uint16_t dllCharacteristics = 0;
    std::uint64_t sizeOfStackReserve = 0;
    std::uint64_t sizeOfStackCommit = 0;
    std::uint64_t sizeOfHeapReserve = 0;
    std::uint64_t sizeOfHeapCommit = 0;
    std::uint32_t loaderFlags = 0;
    std::uint32_t numberOfRvaAndSizes = 0;
};

struct DataDirectory {
    std::uint32_t virtualAddress = 0;
    std::uint32_t size = 0;
};

// The sixteen entries, always all of them: NumberOfRvaAndSizes is shown,
// not obeyed (the import entry is used even when it says fewer than 2).
using DataDirectoryTable = std::array<DataDirectory, kDataDirectoryEntries>;

struct DataDirectoryName {
    std::string_view key;    // a stable name for scripts
    std::string_view title;  // as the PE format names the entry
};
extern const std::array<DataDirectoryName, kDataDirectoryEntries> kDataDirectoryNames;

// The NT headers as the image's layout reads them.
struct NtHeaders {
    Layout layout = Layout::Pe32;
    std::uint32_t signature = 0;
    FileHeader file;
    OptionalHeader optional;
    DataDirectoryTable dataDirectories{};

    const LayoutTraits& traits() const { return Traits(layout); }
    std::uint32_t importDirectoryRva() const { return dataDirectories[kImportDirectoryIndex].virtualAddress; }
};

DosHeader DecodeDosHeader(std::span<const std::uint8_t, kDosHeaderSize> bytes);

// Decodes the header copy with `layout`; the copy holds at least that
// layout's ntHeadersSize bytes (the open pads what the file lacks with zeros).
NtHeaders DecodeNtHeaders(std::span<const std::uint8_t> copy, Layout layout);

}  // namespace korvane::pe
