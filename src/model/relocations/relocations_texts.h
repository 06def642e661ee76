#pragma once
// The texts of the base relocation directory: its fields, the counts by
// type, one row per block and one per entry of a selected block.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/field_text.h"
#include "model/relocations/relocations.h"

namespace korvane::model::relocations {

// IMAGE_REL_BASED_* without its prefix. Types 5, 7, 8 and 9 are named as
// `machine` (FileHeader.Machine) uses them, "MACHINE_SPECIFIC_n" where it
// gives them no meaning; 6 and 11 to 15 are "RESERVED_n".
std::string_view TypeName(std::uint8_t type, std::uint16_t machine);

// VirtualAddress and Size of the directory entry, then the blocks and
// entries read (in decimal).
std::vector<FieldText> DirectoryFields(const Relocations& r);
// One field per type with entries, lowest type first, its count in decimal;
// then the HIGHADJ parameter slots, where there are any.
std::vector<FieldText> TypeCountFields(const Relocations& r, std::uint16_t machine);

// What the list of blocks ends with when the walk did not fill the
// directory exactly; empty when it did.
std::string_view EndText(End end);

inline constexpr std::array<std::string_view, 4> kBlockColumnCaptions = {"Page RVA", "Size Of Block", "Entries",
                                                                         "File Offset"};
// "%08X" of the page RVA, SizeOfBlock and file offset; the entries in decimal.
std::array<std::string, 4> BlockRowTexts(const Block& b);

inline constexpr std::array<std::string_view, 4> kEntryColumnCaptions = {"Type", "Offset", "RVA", "Parameter"};
// The type's name, the offset in the page and the RVA "%08X", a HIGHADJ's parameter "%08X".
std::array<std::string, 4> EntryRowTexts(const Entry& e, std::uint16_t machine);

}  // namespace korvane::model::relocations
