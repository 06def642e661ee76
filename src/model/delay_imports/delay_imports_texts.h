#pragma once
// The texts of the delay-load import directory: a tree of DLLs and their
// functions as the import tree shows its own, each descriptor's fields, and
// one row per function.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/delay_imports/delay_imports.h"
#include "model/field_text.h"

namespace korvane::model::delay_imports {

// The DLL item's text: its name, or the import tree's text for a name it cannot read.
std::string DllText(const Descriptor& d);
// Function `function`'s item text: its name, its ordinal in decimal, or the
// import tree's text for a name it cannot read.
std::string FunctionText(const DelayImports& d, std::size_t function, pe::Layout layout);

// Attributes' bits: RVA_BASED, and the rest as unknown bits.
std::vector<std::string> AttributeNames(std::uint32_t attributes);
// The eight fields as stored, "%08X", Attributes with its bit names.
std::vector<FieldText> DescriptorFields(const Descriptor& d);
// What the descriptor's addressing says, where it is not plain RVAs; else empty.
std::string_view AddressingText(Addressing a);
// Why the descriptor's functions end where they do, where not at a zero entry; else empty.
std::string_view TableEndText(TableEnd end);

inline constexpr std::array<std::string_view, 5> kFunctionColumnCaptions = {"Name Table Entry", "Hint", "Name",
                                                                            "Address Table Entry", "Bound Address"};
// The name table's entry and the address tables' ("%08X", "%016X" in PE32+),
// the hint "%08X" (empty for an ordinal or an unreadable hint) and FunctionText.
std::array<std::string, 5> FunctionRowTexts(const DelayImports& d, std::size_t function, pe::Layout layout);

// What ends the list of DLLs where the directory was not read whole; empty otherwise.
inline constexpr std::string_view kLeftOutText =
    "(more delay-load imports not shown: the delay import table is too large)";
inline constexpr std::string_view kListCutText =
    "(more delay-load imports not read: the delay import table runs past the end of the file)";
std::string_view ListNotice(const DelayImports& d);

}  // namespace korvane::model::delay_imports
