#pragma once
// The export list's sorts: what a table keeps from one click on a column
// header to the next, and the stable sorts by each column.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "pe/exports.h"

namespace korvane::exports {

class ExportTable;
// The list's columns, in their order.
inline constexpr std::size_t kExportColumns = 4;

// Where one of a row's texts lies: in the image's mapping at a file offset,
// or, for the texts Korvane makes (an unreadable name or forwarder), in the
// table's own small buffer.
struct TextAt {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    bool made = false;
};

// Room a sort writes in full before it reads it: grown without being
// filled with zeros first, which at a million rows is a pass over memory
// for nothing.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
    UnfilledAllocator() = default;
    template <typename U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using SortRoom = std::vector<T, UnfilledAllocator<T>>;

// A sort key and the row it is of.
struct Keyed {
    std::uint64_t first;
    std::uint32_t second;
};

// What sorting one table keeps from one sort to the next, as a user clicks
// header after header: for each column, each row's rank among the column's
// distinct values and where each rank's rows begin in ascending order, made
// at the column's first sort; and the room sorts work in, so that each click
// does not fault in fresh memory. A row's RVA and forwarder are its address-
// table entry's, shared by all the names of that entry, so those columns rank
// entries (the ordinal's ranks) rather than rows: at a million names on
// 65,536 entries that is a sixteenth of the work.
struct SortMemory {
    struct Ranks {
        bool made = false;
        bool byKeys = false;               // no ranks: sorted by keys made from the rows each time
        bool byEntry = false;              // `rank` is per ordinal rank, not per row
        SortRoom<std::uint32_t> rank;      // per row (or per entry)
        std::vector<std::uint32_t> start;  // per rank, and the row count after the last
        // When no two rows tie, the rows in ascending order instead of
        // `start`: a stable sort then gives this order whatever it starts from.
        SortRoom<std::uint32_t> distinct;
    };
    std::array<Ranks, kExportColumns> columns;
    // A sort by rank's next place per rank (first, each name's row while
    // the name ranks are made), and its rows, which become the order.
    SortRoom<std::uint32_t> cursor;
    std::vector<std::uint32_t> sorted;
    // Sorts by keys made from the rows: a key per row (or, for numbers, a
    // key and a place in one word) and the room a radix pass moves them to;
    // forwarders' lengths per entry; text keys paired with their rows, or
    // with the texts of the rows a forwarder sort sorts.
    SortRoom<std::uint64_t> keys, spare;
    SortRoom<std::uint32_t> lengths;
    SortRoom<Keyed> keyed, moved;
    SortRoom<std::pair<TextAt, std::uint32_t>> texts;
};

// Row orders. `order` holds row numbers; it is sorted stably by `column`, so
// rows that compare equal keep the order they had, and a sort by another
// column first is the tie-break. Sorts after the first of a column, of an
// `order` holding every row once, take one pass over it.
enum class SortColumn { Ordinal = 0, Rva = 1, Name = 2, Forwarder = 3 };
void SortRows(const ExportTable& table, std::vector<std::uint32_t>& order, SortColumn column, bool descending);

}  // namespace korvane::exports
