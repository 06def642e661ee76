#include "diff/diff.h"

#include "diff/byte_compare.h"
#include "diff/claims.h"
#include "diff/context.h"
#include "diff/tables.h"
#include "model/image.h"

namespace korvane::diff {

namespace {

// The group of the bytes no structure claims, after every table's.
constexpr Group kOtherBytes{"other", "Other bytes"};

}  // namespace

std::vector<Group> Groups() {
    std::vector<Group> groups;
    for (const Table& t : Tables()) groups.push_back({t.key, t.title});
    groups.push_back(kOtherBytes);
    return groups;
}

Result Diff(const model::Image& a, const model::Image& b, const Options& options) {
    Result result;
    // Two files of the same bytes are the same image: nothing to match.
    const DifferingBlocks blocks(a.bytes(), b.bytes());
    if (!blocks.any()) return result;

    Claims claims(a.bytes(), b.bytes(), blocks);
    const SectionPairing sections = PairSections(a, b);
    Context ctx(a, b, options, claims, result, sections);
    const std::span<const Table> tables = Tables();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        ctx.setGroup(i);
        tables[i].match(ctx);
    }
    result.differingBytes = claims.attribute();
    ctx.settle();
    result.claims = claims.take();
    // Bytes that belong to no structure are a difference of their own, so
    // that a change there is never the same.
    ctx.setGroup(tables.size());
    for (const Claim& c : result.claims)
        if (c.kind == ClaimKind::Unclaimed) {
            Difference d;
            d.path = c.name;
            d.data = c.counts;
            ctx.add(std::move(d));
        }
    return result;
}

}  // namespace korvane::diff
