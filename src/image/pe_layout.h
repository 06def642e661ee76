#pragma once
// Where Korvane finds the fields it reads in a PE32 image. Offsets are in bytes
// from the start of the structure named; every field is little-endian.

#include <cstdint>

namespace korvane::pe {

// IMAGE_DOS_HEADER
inline constexpr std::uint32_t kDosHeaderSize = 64;
inline constexpr std::uint32_t kLfanewOffset = 0x3C;

// IMAGE_NT_HEADERS32, always read as exactly this many bytes.
inline constexpr std::uint32_t kNtHeadersSize = 248;
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"

inline constexpr std::uint32_t kSignature = 0x00;
inline constexpr std::uint32_t kMachine = 0x04;
inline constexpr std::uint32_t kNumberOfSections = 0x06;
inline constexpr std::uint32_t kSizeOfOptionalHeader = 0x14;
inline constexpr std::uint32_t kFileCharacteristics = 0x16;
inline constexpr std::uint32_t kOptionalMagic = 0x18;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;  // a 64-bit image, still read with this layout
inline constexpr std::uint32_t kAddressOfEntryPoint = 0x28;
inline constexpr std::uint32_t kImageBase = 0x34;
inline constexpr std::uint32_t kSectionAlignment = 0x38;
inline constexpr std::uint32_t kFileAlignment = 0x3C;
inline constexpr std::uint32_t kSizeOfImage = 0x50;
inline constexpr std::uint32_t kSizeOfHeaders = 0x54;
inline constexpr std::uint32_t kImportDirectoryRva = 0x80;

// IMAGE_SECTION_HEADER; the table starts kNtHeadersSize bytes after e_lfanew,
// whatever SizeOfOptionalHeader says.
inline constexpr std::uint32_t kSectionHeaderSize = 40;
inline constexpr std::uint32_t kSectionNameSize = 8;
inline constexpr std::uint32_t kSectionVirtualSize = 0x08;
inline constexpr std::uint32_t kSectionVirtualAddress = 0x0C;
inline constexpr std::uint32_t kSectionSizeOfRawData = 0x10;
inline constexpr std::uint32_t kSectionPointerToRawData = 0x14;
inline constexpr std::uint32_t kSectionCharacteristics = 0x24;

// IMAGE_IMPORT_DESCRIPTOR
inline constexpr std::uint32_t kImportDescriptorSize = 20;
inline constexpr std::uint32_t kDescOriginalFirstThunk = 0x00;
inline constexpr std::uint32_t kDescTimeDateStamp = 0x04;
inline constexpr std::uint32_t kDescForwarderChain = 0x08;
inline constexpr std::uint32_t kDescName = 0x0C;
inline constexpr std::uint32_t kDescFirstThunk = 0x10;

// IMAGE_THUNK_DATA32 and IMAGE_IMPORT_BY_NAME
inline constexpr std::uint32_t kThunkSize = 4;
inline constexpr std::uint32_t kOrdinalUpperHalf = 0x8000;
inline constexpr std::uint32_t kImportByNameName = 2;

// File offset of section header `index`, in 64 bits so it cannot wrap.
inline constexpr std::uint64_t SectionHeaderOffset(std::uint32_t e_lfanew, std::uint32_t index) {
    return std::uint64_t{e_lfanew} + kNtHeadersSize + std::uint64_t{kSectionHeaderSize} * index;
}

// An entry whose upper half is exactly 0x8000 imports by ordinal; any other
// non-zero entry is the RVA of an IMAGE_IMPORT_BY_NAME.
inline constexpr bool IsOrdinalEntry(std::uint32_t entry) { return (entry >> 16) == kOrdinalUpperHalf; }
inline constexpr std::uint16_t OrdinalOf(std::uint32_t entry) { return static_cast<std::uint16_t>(entry & 0xFFFF); }

}  // namespace korvane::pe
