#pragma once
// The CLR header's texts, as the viewer and korvane-dump show them.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/clr/clr_header.h"
#include "model/field_text.h"

namespace korvane::model::clr {

std::string_view MetadataStateText(MetadataState state);
// How the stream headers ended, when that is worth saying; else empty.
std::string StreamsEndText(const Metadata& metadata, const Limits& limits = {});
// "%08X" of the header's Flags, and their names: "00000001 (ILONLY)".
std::string ClrFlagsText(std::uint32_t flags);
// "06000001 (MethodDef row 1)", or "00002050 (RVA)" for a native entry point.
std::string EntryPointText(const Header& header);

// The header's fields: cb, the runtime version ("2.5"), MetaData, Flags
// with their names, the entry point and the other directories.
FieldTexts HeaderFields(const ClrDirectory& directory);
// The metadata root's fields: signature, version, reserved, length, the
// version string (cut where the limit cut it), flags and stream count.
FieldTexts MetadataFields(const Metadata& metadata, const Limits& limits = {});
// One stream header: name, offset (from the root) and size.
FieldTexts StreamFields(const Stream& stream);

}  // namespace korvane::model::clr
