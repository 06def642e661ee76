#pragma once
// The two files' bytes compared place by place, in one pass over both
// mappings: which blocks differ, kept as runs, so that a structure can ask
// cheaply whether any of its bytes may differ, and the claims can look at
// the differing blocks alone. A byte one file has past the other's end differs.

#include <cstdint>
#include <span>
#include <vector>

#include "diff/diff.h"
#include "pe/byte_view.h"

namespace korvane::diff {

struct ByteRange {
    std::uint64_t start = 0, end = 0;  // [start, end)
};

class DifferingBlocks {
public:
    static constexpr std::uint64_t kBlock = 64;

    DifferingBlocks(ByteView a, ByteView b);

    bool any() const { return !runs_.empty(); }
    // Runs of whole differing blocks, ascending, the last cut at the longer file's end.
    const std::vector<ByteRange>& runs() const { return runs_; }
    // True when a byte of [offset, offset + size) may differ: its block does.
    bool touches(std::uint64_t offset, std::uint64_t size) const;

private:
    std::vector<ByteRange> runs_;
};

// Calls `f(start, end)` for each maximal run of differing bytes inside `range`, ascending.
template <class F>
void ForEachDifferingRun(ByteView a, ByteView b, ByteRange range, F&& f) {
    const std::uint64_t common = a.size() < b.size() ? a.size() : b.size();
    std::uint64_t i = range.start;
    const std::uint64_t end = range.end;
    const std::uint8_t* pa = a.data();
    const std::uint8_t* pb = b.data();
    while (i < end) {
        if (i >= common) {
            f(i, end);
            return;
        }
        if (pa[i] == pb[i]) {
            ++i;
            continue;
        }
        const std::uint64_t from = i;
        while (i < end && i < common && pa[i] != pb[i]) ++i;
        if (i == common) i = end;  // the rest lies past the shorter file's end
        f(from, i);
    }
}

// Two byte ranges compared from their starts.
ByteCounts CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace korvane::diff
