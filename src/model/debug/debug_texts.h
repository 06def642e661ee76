#pragma once
// The debug directory's texts, as the viewer and korvane-dump show them.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/debug/debug_directory.h"
#include "model/field_text.h"

namespace korvane::model::debug {

// The type's name as the PE format gives it, without IMAGE_DEBUG_TYPE_
// ("CODEVIEW", "POGO", "EX_DLLCHARACTERISTICS"); empty for a type it does not name.
std::string_view TypeName(std::uint32_t type);
// "{8-4-4-4-12}" in upper-case hex, as Windows writes a GUID.
std::string GuidText(const Guid& guid);

// What was left out of the table, or empty.
std::string NoticeText(const DebugDirectory& directory, const Limits& limits = {});

// The directory's own fields: its state, RVA, size, offset and entry count.
FieldTexts DirectoryFields(const DebugDirectory& directory);
// One entry's fields, its CodeView record's after them.
FieldTexts EntryFields(const Entry& entry, const Limits& limits = {});

}  // namespace korvane::model::debug
