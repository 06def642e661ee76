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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diff/byte_compare.h"
#include "diff/diff.h"

namespace korvane::diff {

enum Side : std::uint8_t { kA = 0, kB = 1 };

// A claim's number among those of one diff; kNoClaim where none was kept.
using ClaimId = std::uint32_t;
inline constexpr ClaimId kNoClaim = 0xFFFFFFFF;

class Claims {
public:
    Claims(ByteView a, ByteView b, const DifferingBlocks& blocks) : files_{a, b}, blocks_(blocks) {}

    // [offset, offset + size) of `side`'s file is `name()`'s (a callable
    // giving a std::string, called only when the region is kept). The part
    // past the file's end is dropped. Each call is a claim of its own: a
    // structure both files have is claimed by one call, addPair.
    template <class Name>
    ClaimId add(Side side, std::uint64_t offset, std::uint64_t size, ClaimKind kind, Noise noise, Name&& name,
                std::string_view section = {}) {
        if (!kept(side, offset, size)) return kNoClaim;
        const ClaimId id = make(name(), kind, noise, section);
        push(side, offset, size, id);
        return id;
    }
    // The same structure in both files, one claim: absent offsets claim nothing on their side.
    template <class Name>
    ClaimId addPair(std::optional<std::uint64_t> offsetA, std::uint64_t sizeA, std::optional<std::uint64_t> offsetB,
                    std::uint64_t sizeB, ClaimKind kind, Noise noise, Name&& name, std::string_view section = {}) {
        const bool inA = offsetA && kept(kA, *offsetA, sizeA), inB = offsetB && kept(kB, *offsetB, sizeB);
        if (!inA && !inB) return kNoClaim;
        const ClaimId id = make(name(), kind, noise, section);
        if (inA) push(kA, *offsetA, sizeA, id);
        if (inB) push(kB, *offsetB, sizeB, id);
        return id;
    }

    // Gives every differing byte to one claim; returns how many differ.
    std::uint64_t attribute();
    // What claim `id` covers, once attributed.
    const ByteCounts& counts(ClaimId id) const { return claims_[id].counts; }
    // The claims that cover any differing byte, in order of the first byte each covers.
    std::vector<Claim> take();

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

    static std::uint8_t RankOf(ClaimKind kind);
    bool kept(Side side, std::uint64_t offset, std::uint64_t& size) const {
        const std::uint64_t fileSize = files_[side].size();
        if (offset >= fileSize || size == 0) return false;
        if (size > fileSize - offset) size = fileSize - offset;
        return blocks_.touches(offset, size);
    }
    void push(Side side, std::uint64_t offset, std::uint64_t size, ClaimId id) {
        regions_[side].push_back({offset, offset + size, id, static_cast<std::uint32_t>(regions_[side].size())});
    }
    ClaimId make(std::string name, ClaimKind kind, Noise noise, std::string_view section);
    void flatten();
    void cover(Side side, std::uint8_t rank, std::uint64_t start, std::uint64_t end, std::vector<Segment>& out);
    void count(ClaimId claim, std::uint64_t start, std::uint64_t end);

    ByteView files_[2];
    const DifferingBlocks& blocks_;
    std::vector<Region> regions_[2];
    std::vector<Claim> claims_;
    // Per file and rank, the kept regions made disjoint, ascending; and the
    // place the next look starts from (the differing bytes come in order).
    std::vector<Region> flat_[2][kRanks];
    std::size_t next_[2][kRanks] = {};
    std::vector<std::uint64_t> lastEnd_, firstByte_;
};

}  // namespace korvane::diff
