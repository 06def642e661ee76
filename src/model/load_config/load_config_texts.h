#pragma once
// The texts of the load configuration directory: each field its Size
// reaches, GuardFlags' bits named, notices of what the structure's size
// says, and the rows of the tables its fields point at.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/field_text.h"
#include "model/load_config/load_config.h"

namespace korvane::model::load_config {

// The field's name as the structure names it (CodeIntegrity's four as
// CodeIntegrityFlags and so on): key and label alike.
std::string_view FieldName(Field field);

// The fields read, in the structure's order: each "%08X", or "%016X" where
// the PE32+ field is 8 bytes wide; 16-bit fields widened with zeros.
// GuardFlags carries its bit names.
std::vector<FieldText> LoadConfigFields(const LoadConfig& c);

// IMAGE_GUARD_* without its prefix, lowest bit first; the stride in the top
// four bits as "CF_FUNCTION_TABLE_SIZE_n" (n bytes after each RVA).
std::vector<std::string> GuardFlagNames(std::uint32_t flags);
// The first metadata byte of a guard table entry: IMAGE_GUARD_FLAG_FID_* and
// IMAGE_GUARD_FLAG_EXPORT_SUPPRESSED without their prefixes.
std::vector<std::string> GuardEntryFlagNames(std::uint8_t flags);

// Notices about the structure, in this order, each where it applies.
inline constexpr std::string_view kSizeExceedsDirectoryText =
    "(the structure's Size is larger than the directory's: read as far as Size says)";
inline constexpr std::string_view kCutByFileText =
    "(the structure runs past the end of the file: fields beyond it not shown)";
inline constexpr std::string_view kSizeBeyondKnownText = "(Size reaches past the last field known: the rest not shown)";
std::vector<std::string_view> Notices(const LoadConfig& c);

// A table's notice where it was not read whole; empty otherwise.
std::string_view TableNotice(const Table& t);
inline constexpr std::array<std::string_view, 2> kTableColumnCaptions = {"RVA", "Flags"};
// Row `i`: the RVA "%08X", and the metadata byte "%08X" where the table has one.
std::array<std::string, 2> TableRowTexts(const Table& t, std::size_t i);

}  // namespace korvane::model::load_config
