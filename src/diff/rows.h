#pragma once
// Where a difference lies among the rows a page shows, found from its offset
// in its file: the viewer selects that row when the difference is selected.

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/image.h"

namespace korvane::diff {

// An item of a table (a DLL) and, where the offset lies in one of its rows, that row (a function).
struct TableRow {
    std::uint32_t item = 0;
    std::optional<std::uint32_t> row;
};

// The import directory's DLL and function whose descriptor, name, table
// entries or hint lie at `offset`; none where no such structure does.
std::optional<TableRow> ImportRowAt(const model::Image& image, std::uint64_t offset);

// The export table's row (in the model's order) whose address, name or
// ordinal entry, name or forwarder lies at `offset`; none where none does.
std::optional<std::uint32_t> ExportRowAt(const model::Image& image, std::uint64_t offset);

// The resource tree's deepest entry (its index in the tree's entries) that
// a difference's `path` names, as the diff names them: a string of a
// table names its leaf. None where the path names no entry of this image.
std::optional<std::uint32_t> ResourceEntryOf(const model::Image& image, std::string_view path);

}  // namespace korvane::diff
