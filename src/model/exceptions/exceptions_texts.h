#pragma once
// The texts of the exception directory: the table's fields, its first and
// last entries, and what is wrong with it where something is.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/exceptions/exceptions.h"
#include "model/field_text.h"

namespace korvane::model::exceptions {

// "x64" or "ARM64".
std::string_view FormatName(Format f);
// The directory entry's VirtualAddress and Size "%08X", then the entries
// (in decimal), and the first and last entries' fields "%08X".
std::vector<FieldText> ExceptionFields(const Exceptions& t);
// Each of what is wrong with the table, in this order, where it applies:
// its size, its end, the limit, its order and its entries.
std::vector<std::string> Notices(const Exceptions& t);

inline constexpr std::string_view kUnsupportedText = "(the exception table of this machine is not read)";

inline constexpr std::array<std::string_view, 3> kX64ColumnCaptions = {"BeginAddress", "EndAddress",
                                                                       "UnwindInfoAddress"};
inline constexpr std::array<std::string_view, 3> kArm64ColumnCaptions = {"BeginAddress", "UnwindData", "Flag"};
// An entry's three cells: x64's three RVAs; ARM64's BeginAddress and
// UnwindData "%08X" and the flag in decimal.
std::array<std::string, 3> EntryRowTexts(const RuntimeFunction& f, Format format);

}  // namespace korvane::model::exceptions
