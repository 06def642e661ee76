#pragma once
// The export directory record: IMAGE_EXPORT_DIRECTORY, and the range of data
// directory entry 0 that tells forwarders from exported addresses.

#include <cstdint>
#include <optional>

#include "pe/byte_view.h"
#include "pe/offsets.h"

namespace korvane::pe {

struct ExportDirectory {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t name = 0;  // RVA of the DLL's name
    std::uint32_t base = 0;  // the ordinal of address-table entry 0
    std::uint32_t numberOfFunctions = 0;
    std::uint32_t numberOfNames = 0;
    std::uint32_t addressOfFunctions = 0;
    std::uint32_t addressOfNames = 0;
    std::uint32_t addressOfNameOrdinals = 0;
};

// The directory at `offset`; absent when its 40 bytes are not wholly in `view`.
inline std::optional<ExportDirectory> ReadExportDirectory(const ByteView& view, std::uint64_t offset) {
    const std::uint8_t* p = view.at(offset, kExportDirectorySize);
    if (!p) return std::nullopt;
    ExportDirectory d;
    d.characteristics = LoadU32(p + kExpCharacteristics);
    d.timeDateStamp = LoadU32(p + kExpTimeDateStamp);
    d.majorVersion = LoadU16(p + kExpMajorVersion);
    d.minorVersion = LoadU16(p + kExpMinorVersion);
    d.name = LoadU32(p + kExpName);
    d.base = LoadU32(p + kExpBase);
    d.numberOfFunctions = LoadU32(p + kExpNumberOfFunctions);
    d.numberOfNames = LoadU32(p + kExpNumberOfNames);
    d.addressOfFunctions = LoadU32(p + kExpAddressOfFunctions);
    d.addressOfNames = LoadU32(p + kExpAddressOfNames);
    d.addressOfNameOrdinals = LoadU32(p + kExpAddressOfNameOrdinals);
    return d;
}

// An address-table entry inside [rva, rva + size) is a forwarder: the RVA of
// a string naming another DLL's export. Counted in 64 bits, so a range that
// reaches past 2^32 does not wrap round to the start.
struct ExportRange {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    bool contains(std::uint32_t at) const { return at >= rva && std::uint64_t{at} < std::uint64_t{rva} + size; }
};

}  // namespace korvane::pe
