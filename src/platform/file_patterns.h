#pragma once
// How the open and save dialogs read their filter patterns and typed names,
// the way the dialogs the filter block was written for read them.

#include <string_view>

namespace korvane::platform {

// Whether the file `name` is listed under the filter `patterns`, one or more
// patterns split by ';': '*' any run of characters, '?' exactly one, letters
// in either case, and a pattern ending in ".*" also takes the name without
// that extension, so "*.*" takes every name and "out.*" takes "out" too.
bool FilterMatches(std::string_view patterns, std::string_view name);

// A typed name holding '*' or '?' is a filter to apply, never a file name.
bool IsFilterPattern(std::string_view name);

}  // namespace korvane::platform
