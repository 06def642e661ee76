// The diff's parts at their edges: pairing by key among equal keys, the
// differing blocks and byte counts, the claims' order of preference, moves
// followed to the end of their section.

#include <gtest/gtest.h>

#include "diff/byte_compare.h"
#include "diff/claims.h"
#include "diff/context.h"
#include "diff_support.h"

namespace korvane::test {
namespace {

using diff::Pairing;

// "a=b" for each pair, "-a" for each left in a, "+b" for each left in b, by index.
std::vector<std::string> Pairs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const Pairing p = diff::PairByKey<std::string_view>(
        a.size(), b.size(), [&](std::size_t i) { return std::string_view(a[i]); },
        [&](std::size_t j) { return std::string_view(b[j]); });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        out.push_back(p.partnerOfA[i] == Pairing::kNone ? "-" + std::to_string(i)
                                                        : std::to_string(i) + "=" + std::to_string(p.partnerOfA[i]));
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (p.partnerOfB[j] == Pairing::kNone) out.push_back("+" + std::to_string(j));
        else EXPECT_EQ(p.partnerOfA[p.partnerOfB[j]], j);
    }
    return out;
}

struct PairingCase {
    std::vector<std::string> a, b, expected;
};
const PairingCase kPairings[] = {
    {{}, {}, {}},
    {{"x"}, {}, {"-0"}},
    {{}, {"x"}, {"+0"}},
    {{"x", "y", "z"}, {"x", "y", "z"}, {"0=0", "1=1", "2=2"}},
    // One changed in the middle: the rest pairs in place.
    {{"x", "y", "z"}, {"x", "q", "z"}, {"0=0", "-1", "2=2", "+1"}},
    // Reordered: by key, not place.
    {{"x", "y", "z"}, {"z", "x", "y"}, {"0=1", "1=2", "2=0"}},
    // Equal keys go by their place among equals: the second .text with the second.
    {{".text", ".text"}, {".text", ".data", ".text"}, {"0=0", "1=2", "+1"}},
    // A key that occurs once more in one middle and again in the equal end:
    // its places among equals decide, not the equal end's places.
    {{"a", "k", "m", "k"}, {"a", "m", "k"}, {"0=0", "1=2", "2=1", "-3"}},
    {{"a", "m", "k"}, {"a", "k", "m", "k"}, {"0=0", "1=2", "2=1", "+3"}},
    // An equal end whose keys occur as often in both middles pairs in place.
    {{"a", "p", "k", "k"}, {"a", "q", "k", "k"}, {"0=0", "-1", "2=2", "3=3", "+1"}},
};

TEST(DiffPairing, PairsByKeyAndPlaceAmongEqualKeys) {
    for (const PairingCase& c : kPairings) EXPECT_EQ(Pairs(c.a, c.b), c.expected) << testing::PrintToString(c.a);
}

TEST(DiffBytes, DifferingBlocksAreTouchedOnlyWhereTheyLie) {
    std::vector<std::uint8_t> a(300, 0), b(300, 0);
    b[64] = 1;  // the second block, [64, 128)
    const diff::DifferingBlocks blocks(ByteView(a.data(), a.size()), ByteView(b.data(), b.size()));
    ASSERT_EQ(blocks.runs().size(), 1u);
    EXPECT_EQ(blocks.runs()[0].start, 64u);
    EXPECT_EQ(blocks.runs()[0].end, 128u);
    EXPECT_FALSE(blocks.touches(0, 64));
    EXPECT_TRUE(blocks.touches(0, 65));
    EXPECT_TRUE(blocks.touches(127, 1));
    EXPECT_FALSE(blocks.touches(128, 100));
    EXPECT_FALSE(blocks.touches(100, 0));
}

TEST(DiffBytes, TheLongerFilesRestDiffersToItsEnd) {
    std::vector<std::uint8_t> a(100, 7), b(130, 7);
    const diff::DifferingBlocks blocks(ByteView(a.data(), a.size()), ByteView(b.data(), b.size()));
    ASSERT_EQ(blocks.runs().size(), 1u);
    EXPECT_EQ(blocks.runs()[0].start, 100u);
    EXPECT_EQ(blocks.runs()[0].end, 130u);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    diff::ForEachDifferingRun(ByteView(a.data(), a.size()), ByteView(b.data(), b.size()), {90, 130},
                              [&](std::uint64_t s, std::uint64_t e) { runs.emplace_back(s, e); });
    EXPECT_EQ(runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 130}}));
    // A run reaching the shorter file's end goes on to the longer's.
    b[99] = 8;
    runs.clear();
    diff::ForEachDifferingRun(ByteView(a.data(), a.size()), ByteView(b.data(), b.size()), {64, 130},
                              [&](std::uint64_t s, std::uint64_t e) { runs.emplace_back(s, e); });
    EXPECT_EQ(runs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{99, 130}}));
}

TEST(DiffBytes, CountsRunsAcrossThePagesTheyAreComparedIn) {
    std::vector<std::uint8_t> a(8192, 0), b(8192, 0);
    b[4095] = b[4096] = 1;  // one run over a page's edge
    b[5000] = 1;
    EXPECT_EQ(diff::CompareBytes(a, b).bytes, 3u);
    EXPECT_EQ(diff::CompareBytes(a, b).ranges, 2u);
    // A longer side's rest is one more run, or part of the last.
    std::vector<std::uint8_t> c(8200, 0);
    c[4095] = c[4096] = c[5000] = 1;
    EXPECT_EQ(diff::CompareBytes(a, c).bytes, 3u + 8);
    EXPECT_EQ(diff::CompareBytes(a, c).ranges, 3u);
    c[8191] = 1;
    EXPECT_EQ(diff::CompareBytes(a, c).ranges, 3u);
    EXPECT_EQ(diff::CompareBytes({}, {}).bytes, 0u);
}

TEST(DiffClaims, AFinerClaimWinsAndTheFirstFileOnATie) {
    std::vector<std::uint8_t> a(256, 0), b(256, 1);
    const ByteView va(a.data(), a.size()), vb(b.data(), b.size());
    const diff::DifferingBlocks blocks(va, vb);
    diff::Claims claims(va, vb, blocks);
    const auto name = [](const char* n) { return [n] { return std::string(n); }; };
    claims.add(diff::kA, 0, 200, diff::ClaimKind::SectionData, diff::Noise::None, name("section"));
    claims.add(diff::kB, 10, 10, diff::ClaimKind::Field, diff::Noise::None, name("field of b"));
    claims.add(diff::kA, 15, 10, diff::ClaimKind::Field, diff::Noise::None, name("field of a"));
    claims.add(diff::kB, 150, 100, diff::ClaimKind::Overlay, diff::Noise::Overlay, name("overlay of b"));
    // Past the file's end: only the part within it counts.
    claims.add(diff::kA, 250, 100, diff::ClaimKind::Entry, diff::Noise::None, name("entry at the end"));
    EXPECT_EQ(claims.attribute(), 256u);
    const std::vector<diff::Claim> out = claims.take();
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const diff::Claim& c : out) got.emplace_back(c.name, c.counts.bytes);
    EXPECT_EQ(
        got,
        (std::vector<std::pair<std::string, std::uint64_t>>{
            {"section", 185}, {"field of b", 5}, {"field of a", 10}, {"overlay of b", 50}, {"entry at the end", 6}}));
    EXPECT_EQ(out[0].counts.ranges, 2u);  // [0, 10) and [25, 200)
}

TEST(DiffClaims, RegionsFarFromAnyDifferenceAreNeverNamed) {
    std::vector<std::uint8_t> a(4096, 0), b(4096, 0);
    b[4000] = 1;
    const ByteView va(a.data(), a.size()), vb(b.data(), b.size());
    const diff::DifferingBlocks blocks(va, vb);
    diff::Claims claims(va, vb, blocks);
    int named = 0;
    for (std::uint64_t at = 0; at < 4096; at += 16)
        claims.add(diff::kA, at, 16, diff::ClaimKind::Field, diff::Noise::None, [&] {
            ++named;
            return "f" + std::to_string(at);
        });
    EXPECT_EQ(named, 4);  // the four in the differing block [3968, 4032)
    EXPECT_EQ(claims.attribute(), 1u);
    const std::vector<diff::Claim> out = claims.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "f4000");
}

TEST(DiffMoves, AnRvaIsFollowedUpToItsSectionsEndAndNoFurther) {
    DiffImage a, b;
    b.dataVa = 0xA000;
    b.dataRaw = 0x1600;
    b.dataLast = true;
    const DiffPair pair(a, b);
    const diff::SectionPairing sections = diff::PairSections(pair.a, pair.b);
    diff::Result result;
    const diff::DifferingBlocks blocks(pair.a.bytes(), pair.b.bytes());
    diff::Claims claims(pair.a.bytes(), pair.b.bytes(), blocks);
    const diff::Options follow{.followMoves = true};
    const diff::Context ctx(pair.a, pair.b, follow, claims, result, sections);
    // .data is 0x200 bytes from 0x2000.
    EXPECT_TRUE(ctx.followed(0x2000, 0xA000));
    EXPECT_TRUE(ctx.followed(0x21FF, 0xA1FF));
    EXPECT_FALSE(ctx.followed(0x2200, 0xA200));
    EXPECT_FALSE(ctx.followed(0x2010, 0xA011));
    EXPECT_TRUE(ctx.followed(0x1010, 0x1010));  // .text did not move
    const diff::Options still;
    const diff::Context off(pair.a, pair.b, still, claims, result, sections);
    EXPECT_FALSE(off.followed(0x2000, 0xA000));
}

}  // namespace
}  // namespace korvane::test
