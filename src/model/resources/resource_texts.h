#pragma once
// The viewer's texts for the resource tree and what its leaves hold, shared
// by the Resources page and korvane-dump.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/field_text.h"
#include "model/resources/resource_contents.h"
#include "model/resources/resources.h"
#include "model/resources/version_info.h"

namespace korvane::model::resources {

// UTF-8 text from a resource on one line: the C0 controls, DEL and the
// backslash as \xHH, as the other names are shown; every other character
// stands for itself.
std::string ShownUtf8(std::string_view text);

// A tree item: a type by its RT_ name where it has one, an ID in decimal, a
// name as it reads, then what is wrong with it, if anything. `escaped`:
// the name as ShownUtf8 shows it; else as it is, for a printer that escapes.
std::string EntryText(const Entry& e, bool escaped = true);

// A leaf's data entry: RVA, Size, CodePage ("%08X"), and its file offset
// ("%08X", empty where the RVA does not translate).
FieldTexts DataEntryFields(const DataEntry& d);

// The fixed part of version information: signature, the versions as
// a.b.c.d, flags, OS, type, subtype ("%08X") and the date halves.
FieldTexts FixedFileInfoFields(const FixedFileInfo& f);

// The four strings a user looks for first, where the version information
// has them: FileDescription, CompanyName, FileVersion, ProductVersion.
inline constexpr std::array<std::string_view, 4> kVersionSummaryKeys = {"FileDescription", "CompanyName", "FileVersion",
                                                                        "ProductVersion"};

// The language and code page of a translation as eight hex digits, as a string table's key names them.
std::string TranslationText(std::uint16_t language, std::uint16_t codePage);

}  // namespace korvane::model::resources
