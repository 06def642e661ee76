#pragma once
// The Rich header's texts, as the viewer and korvane-dump show them.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/field_text.h"
#include "model/rich/rich_header.h"

namespace korvane::model::rich {

// The name of a product id, from the ids of Visual Studio 2008 to 2022
// (131-270, but for the Phoenix back end's 159-169), with 0 and 1 (objects
// without a mark, and imported functions); empty for any other.
std::string ProductName(std::uint16_t productId);

// "absent", "valid" or what is damaged.
std::string_view StateText(const RichHeader& header);
// The notice when the header was not looked for in all the bytes before the NT headers.
std::string SearchCutText(const Limits& limits);

// The header's own fields: its state, offsets, key, checksum and entry count.
FieldTexts HeaderFields(const RichHeader& header, const Limits& limits = {});
// One entry's fields: product id and its name, build and count (decimal).
FieldTexts EntryFields(const Entry& entry);

}  // namespace korvane::model::rich
