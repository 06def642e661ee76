#pragma once
// Whether the process can still have memory, asked before work whose own
// allocations cannot fail gracefully: Qt's widgets do not survive a failed
// allocation (they lay out and paint with what they did not get), so room is
// made sure of before they are given a large table to show.

#include <cstddef>

namespace korvane::platform {

// What Qt needs to lay out and paint the windows, their lists and a message
// box once an image is shown.
inline constexpr std::size_t kPaintRoom = std::size_t{32} << 20;
// What a tree view keeps for each row it lays out, with room for its table
// to double as it grows.
inline constexpr std::size_t kLayoutBytesPerRow = 96;
// What a report list keeps for each row (it lays none out, its rows being
// one line high): its row header's entry, 8 bytes, with room to double.
inline constexpr std::size_t kListBytesPerRow = 16;

// True when `bytes` more of the address space can be had now. Nothing is
// kept, and the allocator's own heap is left as it was.
bool MemoryToSpare(std::size_t bytes);

// Asks for `bytes` at `p`, not yet written, to be backed by huge pages where
// the system gives them on request: a table of tens of megabytes is then
// faulted in a few hundred times fewer times. Only the whole huge pages within
// the range are meant; a small range is left alone.
void PreferHugePages(const void* p, std::size_t bytes);

}  // namespace korvane::platform
