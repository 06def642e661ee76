#pragma once
// Where the on-disk structures keep their fields. Offsets are in bytes from
// the start of the structure named; every field is little-endian. Only the
// decoders in pe/ (and tests that build images) read these: everything else
// works on the records of headers.h, sections.h and imports.h.

#include <cstdint>

#include "pe/layout.h"

namespace korvane::pe {

// IMAGE_DOS_HEADER
inline constexpr std::uint32_t kDosHeaderSize = 64;
inline constexpr std::uint32_t kLfanewOffset = 0x3C;

// IMAGE_NT_HEADERS32; a PE32+ image's are kPe32PlusTraits.ntHeadersSize long.
inline constexpr std::uint32_t kNtHeadersSize = kPe32Traits.ntHeadersSize;
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint32_t kSignatureSize = 4;

// From the start of the NT headers; the same in both layouts up to ImageBase.
inline constexpr std::uint32_t kSignature = 0x00;
inline constexpr std::uint32_t kMachine = 0x04;
inline constexpr std::uint32_t kNumberOfSections = 0x06;
inline constexpr std::uint32_t kTimeDateStamp = 0x08;
inline constexpr std::uint32_t kPointerToSymbolTable = 0x0C;
inline constexpr std::uint32_t kNumberOfSymbols = 0x10;
inline constexpr std::uint32_t kSizeOfOptionalHeader = 0x14;
inline constexpr std::uint32_t kFileCharacteristics = 0x16;
inline constexpr std::uint32_t kOptionalHeader = 0x18;
inline constexpr std::uint32_t kOptionalMagic = 0x18;
inline constexpr std::uint32_t kAddressOfEntryPoint = 0x28;
inline constexpr std::uint32_t kBaseOfCode = 0x2C;
inline constexpr std::uint32_t kBaseOfData = 0x30;  // PE32 only: PE32+ has the low half of ImageBase here
// PE32's ImageBase; a PE32+ image's is the 8 bytes at kPe32PlusTraits.imageBaseOffset.
inline constexpr std::uint32_t kImageBase = kPe32Traits.imageBaseOffset;
// From here on both layouts agree again up to SizeOfStackReserve.
inline constexpr std::uint32_t kSectionAlignment = 0x38;
inline constexpr std::uint32_t kFileAlignment = 0x3C;
inline constexpr std::uint32_t kSizeOfImage = 0x50;
inline constexpr std::uint32_t kSizeOfHeaders = 0x54;
inline constexpr std::uint32_t kCheckSum = 0x58;
inline constexpr std::uint32_t kSubsystem = 0x5C;
inline constexpr std::uint32_t kDllCharacteristics = 0x5E;
inline constexpr std::uint32_t kSizeOfStackReserve = 0x60;
// LoaderFlags and NumberOfRvaAndSizes stand just before the data directory.
inline constexpr std::uint32_t kDataDirectoryEntrySize = 8;
inline constexpr std::uint32_t kDataDirectoryEntries = 16;
inline constexpr std::uint32_t kImportDirectoryIndex = 1;
// PE32's import directory RVA (data directory entry 1).
inline constexpr std::uint32_t kImportDirectoryRva =
    kPe32Traits.dataDirectoryOffset + kImportDirectoryIndex * kDataDirectoryEntrySize;

// IMAGE_SECTION_HEADER; the table starts a layout's ntHeadersSize bytes after
// e_lfanew, whatever SizeOfOptionalHeader says.
inline constexpr std::uint32_t kSectionHeaderSize = 40;
inline constexpr std::uint32_t kSectionNameSize = 8;
inline constexpr std::uint32_t kSectionVirtualSize = 0x08;
inline constexpr std::uint32_t kSectionVirtualAddress = 0x0C;
inline constexpr std::uint32_t kSectionSizeOfRawData = 0x10;
inline constexpr std::uint32_t kSectionPointerToRawData = 0x14;
inline constexpr std::uint32_t kSectionPointerToRelocations = 0x18;
inline constexpr std::uint32_t kSectionPointerToLinenumbers = 0x1C;
inline constexpr std::uint32_t kSectionNumberOfRelocations = 0x20;
inline constexpr std::uint32_t kSectionNumberOfLinenumbers = 0x22;
inline constexpr std::uint32_t kSectionCharacteristics = 0x24;

// IMAGE_IMPORT_DESCRIPTOR
inline constexpr std::uint32_t kImportDescriptorSize = 20;
inline constexpr std::uint32_t kDescOriginalFirstThunk = 0x00;
inline constexpr std::uint32_t kDescTimeDateStamp = 0x04;
inline constexpr std::uint32_t kDescForwarderChain = 0x08;
inline constexpr std::uint32_t kDescName = 0x0C;
inline constexpr std::uint32_t kDescFirstThunk = 0x10;

// IMAGE_IMPORT_BY_NAME: the hint, then the name.
inline constexpr std::uint32_t kImportByNameName = 2;

// IMAGE_EXPORT_DIRECTORY, found through data directory entry 0.
inline constexpr std::uint32_t kExportDirectoryIndex = 0;
inline constexpr std::uint32_t kExportDirectorySize = 40;
inline constexpr std::uint32_t kExpCharacteristics = 0x00;
inline constexpr std::uint32_t kExpTimeDateStamp = 0x04;
inline constexpr std::uint32_t kExpMajorVersion = 0x08;
inline constexpr std::uint32_t kExpMinorVersion = 0x0A;
inline constexpr std::uint32_t kExpName = 0x0C;
inline constexpr std::uint32_t kExpBase = 0x10;
inline constexpr std::uint32_t kExpNumberOfFunctions = 0x14;
inline constexpr std::uint32_t kExpNumberOfNames = 0x18;
inline constexpr std::uint32_t kExpAddressOfFunctions = 0x1C;
inline constexpr std::uint32_t kExpAddressOfNames = 0x20;
inline constexpr std::uint32_t kExpAddressOfNameOrdinals = 0x24;

// File offset of the section table, in 64 bits so it cannot wrap.
inline constexpr std::uint64_t SectionTableOffset(std::uint32_t e_lfanew, Layout layout) {
    return std::uint64_t{e_lfanew} + Traits(layout).ntHeadersSize;
}
// File offset of section header `index` of the table at `tableOffset`.
inline constexpr std::uint64_t SectionHeaderOffset(std::uint64_t tableOffset, std::uint32_t index) {
    return tableOffset + std::uint64_t{kSectionHeaderSize} * index;
}

}  // namespace korvane::pe
