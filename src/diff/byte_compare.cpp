#include "diff/byte_compare.h"

#include <algorithm>
#include <cstring>

namespace korvane::diff {

namespace {

// Most of two similar files is equal: a page at a time is compared first,
// and only a page that differs block by block.
constexpr std::uint64_t kPage = 4096;

void AddBlock(std::vector<ByteRange>& runs, std::uint64_t start, std::uint64_t end) {
    if (!runs.empty() && runs.back().end == start) runs.back().end = end;
    else runs.push_back({start, end});
}

}  // namespace

DifferingBlocks::DifferingBlocks(ByteView a, ByteView b) {
    const std::uint64_t common = std::min(a.size(), b.size());
    const std::uint8_t* pa = a.data();
    const std::uint8_t* pb = b.data();
    for (std::uint64_t page = 0; page < common; page += kPage) {
        const std::uint64_t pageEnd = std::min(common, page + kPage);
        if (std::memcmp(pa + page, pb + page, pageEnd - page) == 0) continue;
        for (std::uint64_t block = page; block < pageEnd; block += kBlock) {
            const std::uint64_t blockEnd = std::min(pageEnd, block + kBlock);
            if (std::memcmp(pa + block, pb + block, blockEnd - block) != 0) AddBlock(runs_, block, blockEnd);
        }
    }
    const std::uint64_t longer = std::max(a.size(), b.size());
    if (longer > common) AddBlock(runs_, common, longer);
}

bool DifferingBlocks::touches(std::uint64_t offset, std::uint64_t size) const {
    if (size == 0) return false;
    // The first run that ends after `offset`.
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), offset,
                                     [](std::uint64_t at, const ByteRange& r) { return at < r.end; });
    if (it == runs_.end()) return false;
    return it->start <= offset || it->start - offset < size;
}

ByteCounts CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    ByteCounts counts;
    const std::size_t common = std::min(a.size(), b.size());
    bool inRun = false;
    for (std::size_t page = 0; page < common; page += kPage) {
        const std::size_t pageEnd = std::min<std::size_t>(common, page + kPage);
        if (std::memcmp(a.data() + page, b.data() + page, pageEnd - page) == 0) {
            inRun = false;
            continue;
        }
        for (std::size_t i = page; i < pageEnd; ++i) {
            if (a[i] == b[i]) {
                inRun = false;
                continue;
            }
            ++counts.bytes;
            if (!inRun) ++counts.ranges;
            inRun = true;
        }
    }
    if (a.size() != b.size()) {
        counts.bytes += std::max(a.size(), b.size()) - common;
        if (!inRun) ++counts.ranges;
    }
    return counts;
}

}  // namespace korvane::diff
