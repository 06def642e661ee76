#pragma once
// Which structure each differing byte belongs to. The tables say where
// their fields, entries and regions lie in each file; only those near a
// differing block are kept (and named), so two files that differ in a few
// bytes cost a few names whatever their tables hold. A differing byte goes
// to the finest claim of either file at its place: a field or entry before
// a structure's data, that before section data, section data before the
// overlay, the first file's before the second's; where neither file has
// one it is not part of any structure.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diff/byte_compare.h"
#include "diff/diff.h"

namespace korvane::diff {

enum Side : std::uint8_t { kA = 0, kB = 1 };

class Claims {
public:
    Claims(ByteView a, ByteView b, const DifferingBlocks& blocks) : files_{a, b}, blocks_(blocks) {}

    // [offset, offset + size) of `side`'s file is `name()`'s (a callable
    // giving a std::string, called only when the region is kept). The part
    // past the file's end is dropped.
    template <class Name>
    void add(Side side, std::uint64_t offset, std::uint64_t size, ClaimKind kind, Noise noise, Name&& name,
             std::string_view section = {}) {
        const std::uint64_t fileSize = files_[side].size();
        if (offset >= fileSize || size == 0) return;
        if (size > fileSize - offset) size = fileSize - offset;
        if (!blocks_.touches(offset, size)) return;
        regions_[side].push_back({offset, offset + size, idOf(name(), kind, noise, section),
                                  static_cast<std::uint32_t>(regions_[side].size())});
    }

    // Every differing byte given to one claim; the claims that cover any,
    // in order of the first byte each covers.
    std::vector<Claim> attribute(std::uint64_t& differingBytes);

private:
    struct Region {
        std::uint64_t start, end;
        std::uint32_t claim;
        std::uint32_t order;  // regions of one rank that overlap: the first added wins
    };
    struct Segment {
        std::uint64_t start, end;
        std::uint32_t claim;
        std::uint8_t rank;  // of its kind: lower wins; kNoRank where no claim of this file lies
    };
    static constexpr std::uint8_t kRanks = 4;
    static constexpr std::uint8_t kNoRank = kRanks;
    static constexpr std::uint8_t kPastEnd = kRanks + 1;
    static constexpr std::uint32_t kNoClaim = 0xFFFFFFFF;

    static std::uint8_t RankOf(ClaimKind kind);
    std::uint32_t idOf(std::string name, ClaimKind kind, Noise noise, std::string_view section);
    void flatten();
    void cover(Side side, std::uint8_t rank, std::uint64_t start, std::uint64_t end, std::vector<Segment>& out);
    void count(std::uint32_t claim, std::uint64_t start, std::uint64_t end);

    ByteView files_[2];
    const DifferingBlocks& blocks_;
    std::vector<Region> regions_[2];
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::vector<Claim> claims_;
    // Per file and rank, the kept regions made disjoint, ascending; and the
    // place the next look starts from (the differing bytes come in order).
    std::vector<Region> flat_[2][kRanks];
    std::size_t next_[2][kRanks] = {};
    std::vector<std::uint64_t> lastEnd_, firstByte_;
};

}  // namespace korvane::diff
