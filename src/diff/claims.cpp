#include "diff/claims.h"

#include <algorithm>
#include <limits>

namespace korvane::diff {

namespace {

constexpr std::string_view kUnclaimedName = "not part of any structure";

}  // namespace

std::uint8_t Claims::RankOf(ClaimKind kind) {
    switch (kind) {
    case ClaimKind::Field:
    case ClaimKind::Entry:
        return 0;
    case ClaimKind::Data:
        return 1;
    case ClaimKind::SectionData:
        return 2;
    case ClaimKind::Overlay:
        return 3;
    case ClaimKind::Unclaimed:
        break;
    }
    return kNoRank;
}

ClaimId Claims::make(std::string name, ClaimKind kind, Noise noise, std::string_view section) {
    Claim c;
    c.name = std::move(name);
    c.kind = kind;
    c.section = std::string(section);
    c.noise = noise;
    claims_.push_back(std::move(c));
    return static_cast<ClaimId>(claims_.size() - 1);
}

void Claims::flatten() {
    for (int side = 0; side < 2; ++side) {
        std::vector<Region>& regions = regions_[side];
        std::sort(regions.begin(), regions.end(), [](const Region& x, const Region& y) {
            return x.start != y.start ? x.start < y.start : x.order < y.order;
        });
        std::uint64_t reached[kRanks] = {};
        for (const Region& r : regions) {
            const std::uint8_t rank = RankOf(claims_[r.claim].kind);
            if (rank >= kRanks) continue;
            // Overlapping regions of one rank: the one that starts first keeps the bytes both hold.
            const std::uint64_t start = std::max(r.start, reached[rank]);
            if (start >= r.end) continue;
            flat_[side][rank].push_back({start, r.end, r.claim, r.order});
            reached[rank] = r.end;
        }
        regions.clear();
        regions.shrink_to_fit();
    }
}

// [start, end) of one file as its claims of `rank` and finer-to-coarser
// ranks after it cover it, in order.
void Claims::cover(Side side, std::uint8_t rank, std::uint64_t start, std::uint64_t end, std::vector<Segment>& out) {
    if (rank >= kRanks) {
        out.push_back({start, end, kNoClaim, kNoRank});
        return;
    }
    const std::vector<Region>& list = flat_[side][rank];
    std::size_t& p = next_[side][rank];
    while (p < list.size() && list[p].end <= start) ++p;
    std::uint64_t at = start;
    for (std::size_t q = p; q < list.size() && list[q].start < end; ++q) {
        if (list[q].start > at) cover(side, static_cast<std::uint8_t>(rank + 1), at, list[q].start, out);
        const std::uint64_t from = std::max(at, list[q].start), to = std::min(end, list[q].end);
        out.push_back({from, to, list[q].claim, rank});
        at = to;
    }
    if (at < end) cover(side, static_cast<std::uint8_t>(rank + 1), at, end, out);
}

void Claims::count(ClaimId claim, std::uint64_t start, std::uint64_t end) {
    ByteCounts& c = claims_[claim].counts;
    c.bytes += end - start;
    if (lastEnd_[claim] != start) ++c.ranges;
    firstByte_[claim] = std::min(firstByte_[claim], start);
    lastEnd_[claim] = end;
}

std::uint64_t Claims::attribute() {
    flatten();
    const ClaimId unclaimed = make(std::string(kUnclaimedName), ClaimKind::Unclaimed, Noise::None, {});
    lastEnd_.assign(claims_.size(), std::numeric_limits<std::uint64_t>::max());
    firstByte_.assign(claims_.size(), std::numeric_limits<std::uint64_t>::max());
    std::uint64_t differingBytes = 0;
    std::vector<Segment> segments[2];
    for (const ByteRange& block : blocks_.runs()) {
        ForEachDifferingRun(files_[0], files_[1], block, [&](std::uint64_t start, std::uint64_t end) {
            differingBytes += end - start;
            for (int side = 0; side < 2; ++side) {
                std::vector<Segment>& out = segments[side];
                out.clear();
                const std::uint64_t size = files_[side].size();
                const std::uint64_t within = std::min(end, std::max(start, size));
                if (start < within) cover(static_cast<Side>(side), 0, start, within, out);
                if (within < end) out.push_back({within, end, kNoClaim, kPastEnd});
            }
            // Both covers span [start, end): each piece goes to the finer claim, the first file's on a tie.
            std::size_t i = 0, j = 0;
            for (std::uint64_t at = start; at < end;) {
                const Segment& x = segments[0][i];
                const Segment& y = segments[1][j];
                const std::uint64_t to = std::min(x.end, y.end);
                const Segment& won = x.rank <= y.rank ? x : y;
                count(won.claim == kNoClaim ? unclaimed : won.claim, at, to);
                at = to;
                if (x.end == to) ++i;
                if (y.end == to) ++j;
            }
        });
    }
    return differingBytes;
}

std::vector<Claim> Claims::take() {
    std::vector<ClaimId> order;
    for (ClaimId id = 0; id < claims_.size(); ++id)
        if (claims_[id].counts.bytes != 0) order.push_back(id);
    std::sort(order.begin(), order.end(), [this](ClaimId x, ClaimId y) { return firstByte_[x] < firstByte_[y]; });
    std::vector<Claim> out;
    out.reserve(order.size());
    for (const ClaimId id : order) out.push_back(std::move(claims_[id]));
    claims_.clear();
    return out;
}

}  // namespace korvane::diff
