#pragma once
// The names of the bits of the three flag fields Korvane decodes: the file
// header's Characteristics, the optional header's DllCharacteristics and a
// section's Characteristics. Names are the PE format's, without their
// IMAGE_FILE_, IMAGE_DLLCHARACTERISTICS_ and IMAGE_SCN_ prefixes; bits the
// format gives no name are told as such, so every set bit is accounted for.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane::pe {

// In the order of their bits, lowest first; bits without a name come last
// as one "unknown bits 0x..." entry. None for a value of 0.
std::vector<std::string> FileCharacteristicsNames(std::uint16_t value);
std::vector<std::string> DllCharacteristicsNames(std::uint16_t value);
// The alignment field (bits 20-23) is one name, ALIGN_1BYTES to ALIGN_8192BYTES.
std::vector<std::string> SectionCharacteristicsNames(std::uint32_t value);

// A bit and its name, for flag fields of other structures.
using Bit = std::pair<std::uint32_t, const char*>;
// The names of the bits of `value` that `bits` names, in `bits`' order; the
// rest as one "unknown bits 0x..." entry of `digits` hex digits.
std::vector<std::string> BitNames(std::uint32_t value, std::span<const Bit> bits, int digits);

// The names one to a line: the tooltip of a Characteristics field or cell.
std::string FlagNamesText(const std::vector<std::string>& names);
// The names on one line, ", " between them.
std::string FlagNamesLine(const std::vector<std::string>& names);

// The CLR header's Flags (COMIMAGE_FLAGS_, named without that prefix).
std::vector<std::string> ClrFlagsNames(std::uint32_t value);

}  // namespace korvane::pe
