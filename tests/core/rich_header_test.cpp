// The Rich header: found backwards from e_lfanew, decoded with its key, its
// checksum computed as a linker writes it, damaged shapes said as such, and
// every search bounded by the first bytes of the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "model/image.h"
#include "model/rich/rich_header.h"
#include "model/rich/rich_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using model::rich::Damage;
using model::rich::DecodeRichHeader;
using model::rich::Entry;
using model::rich::Limits;
using model::rich::State;
using test::PeBuilder;

// The first 0xE0 bytes of a program built by Visual Studio 2010 SP1: its DOS
// header and stub, then a Rich header of nine entries at 0x80 whose key
// (25A310C8) is its checksum. e_lfanew is 0xE8.
const char kLinkedHeaderHex[] =
    "4d5a90000300000004000000ffff0000b800000000000000400000000000000000000000000000000000000000000000"
    "000000000000000000000000e80000000e1fba0e00b409cd21b8014ccd21546869732070726f6772616d2063616e6e6f"
    "742062652072756e20696e20444f53206d6f64652e0d0d0a24000000000000008c71cd76c810a325c810a325c810a325"
    "5b5e3b25c910a325d38d0825e910a325d38d3d25c710a325d38d0925b110a325c1683025cd10a325c810a2259710a325"
    "d38d0d25c910a325d38d3925c910a325d38d3e25c910a32552696368c810a325";

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

PeBuilder Linked(std::uint32_t lfanew = 0xE8) {
    PeBuilder pe;
    pe.lfanew(lfanew).putBytes(0, FromHex(kLinkedHeaderHex));
    return pe.put32(0x3C, lfanew);
}

// An image whose NT headers begin at 0x100, leaving room for a header at 0x80.
PeBuilder Stub() {
    PeBuilder pe;
    pe.lfanew(0x100);
    return pe;
}

// A header as a linker lays it out at `at`.
void PutRich(PeBuilder& pe, std::uint32_t at, const std::vector<Entry>& entries, std::uint32_t key) {
    std::vector<test::RichEntrySpec> specs;
    for (const Entry& e : entries) specs.push_back({e.productId, e.build, e.count});
    test::PutRichHeader(pe, at, specs, key);
}

// A header's raw bytes lie in its image's: those of every image decoded
// here are kept to the end of the run.
model::rich::RichHeader Decode(const std::vector<std::uint8_t>& built, const Limits& limits = {}) {
    static std::deque<std::vector<std::uint8_t>> kept;
    const auto& bytes = kept.emplace_back(built);
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    EXPECT_TRUE(image.valid());
    return DecodeRichHeader(image, limits);
}

TEST(RichHeader, ALinkersHeaderIsDecodedAndItsChecksumIsTheKey) {
    const auto h = Decode(Linked().build());
    ASSERT_EQ(h.state, State::Valid);
    EXPECT_EQ(h.dansOffset, 0x80u);
    EXPECT_EQ(h.richOffset, 0xD8u);
    EXPECT_EQ(h.key, 0x25A310C8u);
    EXPECT_EQ(h.computedChecksum, 0x25A310C8u);
    EXPECT_TRUE(h.checksumValid());
    ASSERT_EQ(h.entries.size(), 9u);
    EXPECT_EQ(h.entries[0].productId, 152);
    EXPECT_EQ(h.entries[0].build, 20115);
    EXPECT_EQ(h.entries[0].count, 1u);
    EXPECT_EQ(h.entries[5].productId, 1);
    EXPECT_EQ(h.entries[5].count, 95u);
    EXPECT_EQ(h.entries[8].productId, 157);
    EXPECT_EQ(h.entries[8].build, 40219);
    EXPECT_EQ(h.raw.size(), 0xE0u - 0x80u);
    EXPECT_EQ(h.raw[0], 0x8C);
}

TEST(RichHeader, TheChecksumCoversEveryByteBeforeDansButELfanew) {
    // Another e_lfanew leaves the checksum as it was; a byte on either side of it does not.
    EXPECT_TRUE(Decode(Linked(0x100).build()).checksumValid());
    for (const std::uint32_t at : {0x00u, 0x3Bu, 0x40u, 0x7Fu}) {
        auto bytes = Linked().build();
        bytes[at] ^= 1;
        const auto h = Decode(bytes);
        EXPECT_EQ(h.state, State::Valid) << at;
        EXPECT_FALSE(h.checksumValid()) << at;
        EXPECT_EQ(h.key, 0x25A310C8u);
    }
    // An entry's count turns its compId by that many bits.
    auto bytes = Linked().build();
    bytes[0x94] ^= 2;  // the first count: 1 becomes 3
    EXPECT_FALSE(Decode(bytes).checksumValid());
}

TEST(RichHeader, RichChecksumRotatesBytesByOffsetAndCompIdsByCount) {
    std::vector<std::uint8_t> before(0x40, 0);
    before[1] = 0x01;                                           // 1 << 1
    before[0x21] = 0x80;                                        // 0x80 rotated left by 33 % 32
    before[0x3C] = before[0x3F] = 0xFF;                         // e_lfanew: left out
    const std::vector<Entry> entries = {{0x0001, 0x0002, 33}};  // 0x00010002 rotated left by 1
    EXPECT_EQ(model::rich::RichChecksum(before, entries), 0x40u + 2 + 0x100 + 0x00020004);
}

TEST(RichHeader, AnImageWithoutOneHasNone) {
    EXPECT_EQ(Decode(PeBuilder().build()).state, State::Absent);
    // Too little room between the DOS header and the NT headers for even "Rich" and its key.
    EXPECT_EQ(Decode(PeBuilder().lfanew(0x44).build()).state, State::Absent);
}

TEST(RichHeader, TheLastRichBeforeTheNtHeadersIsTaken) {
    PeBuilder pe = Stub();
    pe.putString(0x50, "Rich", false);
    PutRich(pe, 0x80, {{0x0105, 30795, 4}}, 0x12345678);
    const auto h = Decode(pe.build());
    EXPECT_EQ(h.state, State::Valid);
    EXPECT_EQ(h.richOffset, 0x98u);
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0].productId, 0x0105);
    EXPECT_EQ(h.entries[0].build, 30795);
    EXPECT_EQ(h.entries[0].count, 4u);
}

// The header may start right after the DOS header, and "Rich" stand right there too.
TEST(RichHeader, TheFirstOffsetAfterTheDosHeaderIsLookedAt) {
    PeBuilder first = Stub();
    PutRich(first, model::rich::kFirstOffset, {{0x0105, 30795, 4}}, 0x12345678);
    const auto h = Decode(first.build());
    EXPECT_EQ(h.state, State::Valid);
    EXPECT_EQ(h.dansOffset, model::rich::kFirstOffset);
    EXPECT_EQ(h.entries.size(), 1u);
    PeBuilder rich = Stub();
    rich.put32(model::rich::kFirstOffset, model::rich::kRichSignature).put32(model::rich::kFirstOffset + 4, 7);
    const auto r = Decode(rich.build());
    EXPECT_EQ(r.state, State::Damaged);
    EXPECT_EQ(r.damage, Damage::NoStart);
    EXPECT_EQ(r.richOffset, model::rich::kFirstOffset);
}

TEST(RichHeader, DamagedShapesAreSaidAsSuch) {
    const std::uint32_t key = 0x0BADF00D;
    {
        PeBuilder pe = Stub();
        pe.put32(0xA0, model::rich::kRichSignature).put32(0xA4, key);
        const auto h = Decode(pe.build());
        EXPECT_EQ(h.state, State::Damaged);
        EXPECT_EQ(h.damage, Damage::NoStart);
        EXPECT_FALSE(h.dansOffset);
        EXPECT_EQ(h.key, key);
    }
    {
        // Each of the three padding words after "DanS" must decode to zero.
        for (const std::uint32_t at : {0x84u, 0x88u, 0x8Cu}) {
            PeBuilder pe = Stub();
            PutRich(pe, 0x80, {{1, 0, 5}}, key);
            pe.put32(at, key ^ 1);
            const auto h = Decode(pe.build());
            EXPECT_EQ(h.damage, Damage::Padding) << at;
            EXPECT_EQ(h.entries.size(), 1u) << at;  // still read
            EXPECT_TRUE(h.computedChecksum) << at;
        }
    }
    {
        // "DanS" only two words before "Rich": the padding is not all there.
        PeBuilder pe = Stub();
        pe.put32(0x80, model::rich::kDansSignature ^ key).put32(0x84, key);
        pe.put32(0x88, model::rich::kRichSignature).put32(0x8C, key);
        const auto h = Decode(pe.build());
        EXPECT_EQ(h.damage, Damage::Padding);
        EXPECT_TRUE(h.entries.empty());
    }
    {
        // Three words between the padding and "Rich": one entry and half of another.
        PeBuilder odd = Stub();
        odd.put32(0x80, model::rich::kDansSignature ^ key);
        for (std::uint32_t i = 1; i < 4; ++i) odd.put32(0x80 + 4 * i, key);
        odd.put32(0x90, 0x00010000 ^ key).put32(0x94, 5 ^ key).put32(0x98, 7 ^ key);
        odd.put32(0x9C, model::rich::kRichSignature).put32(0xA0, key);
        const auto h = Decode(odd.build());
        EXPECT_EQ(h.damage, Damage::OddWords);
        ASSERT_EQ(h.entries.size(), 1u);
        EXPECT_EQ(h.entries[0].count, 5u);
    }
}

TEST(RichHeader, AKeyThatMakesEveryWordAMatchStaysWithinTheSearch) {
    // Every word from the DOS header to the NT headers is "Rich": the last is
    // taken, its key makes every other word zero, and no "DanS" is met on the
    // way back to the DOS header.
    const std::uint32_t lfanew = 0xF000;
    PeBuilder pe;
    pe.lfanew(lfanew);
    for (std::uint32_t at = 0x40; at < lfanew; at += 4) pe.put32(at, model::rich::kRichSignature);
    auto h = Decode(pe.build());
    EXPECT_EQ(h.state, State::Damaged);
    EXPECT_EQ(h.damage, Damage::NoStart);
    EXPECT_EQ(h.richOffset, lfanew - 8);

    // Every word decodes to "DanS": the one just before "Rich" is taken.
    PeBuilder dans;
    dans.lfanew(lfanew);
    const std::uint32_t key = 0x55AA55AA;
    for (std::uint32_t at = 0x40; at < lfanew - 8; at += 4) dans.put32(at, model::rich::kDansSignature ^ key);
    dans.put32(lfanew - 8, model::rich::kRichSignature).put32(lfanew - 4, key);
    h = Decode(dans.build());
    EXPECT_EQ(h.damage, Damage::Padding);
    EXPECT_EQ(h.dansOffset, lfanew - 12);
}

TEST(RichHeader, TheSearchEndsAtItsLimitOnEitherSide) {
    for (const Limits limits : {Limits{0x200}, Limits{}}) {
        const std::uint32_t lfanew = limits.searchBytes + 0x100;
        for (const bool fits : {true, false}) {
            // The key's word ends exactly at the limit, or one word past it.
            const std::uint32_t rich = limits.searchBytes - 8 + (fits ? 0 : 4);
            PeBuilder pe;
            pe.lfanew(lfanew);
            PutRich(pe, rich - 16 - 8, {{1, 0, 2}}, 0x01020304);
            const auto h = Decode(pe.build(), limits);
            if (fits) {
                EXPECT_EQ(h.state, State::Valid) << limits.searchBytes;
                EXPECT_FALSE(h.searchCut);
            } else {
                EXPECT_EQ(h.state, State::Absent) << limits.searchBytes;
                EXPECT_TRUE(h.searchCut);
            }
        }
    }
    // Nothing cut when the NT headers lie within the limit.
    EXPECT_FALSE(Decode(PeBuilder().lfanew(0x200).build(), Limits{0x200}).searchCut);
    EXPECT_TRUE(Decode(PeBuilder().lfanew(0x204).build(), Limits{0x200}).searchCut);
}

TEST(RichHeader, ProductNamesFollowTheRunsOfIds) {
    const std::pair<std::uint16_t, const char*> names[] = {
        {0, "Unmarked"},
        {1, "Import0"},
        {2, ""},
        {130, ""},
        {131, "Utc1500_C"},
        {143, "Utc1500_POGO_O_CPP"},
        {144, "Cvtpgd1500"},
        {145, "Linker900"},
        {150, "AliasObj900"},
        {151, "Resource"},
        {152, "AliasObj1000"},
        {153, "Cvtpgd1600"},
        {158, "Masm1000"},
        {159, ""},
        {169, ""},
        {170, "Utc1600_C"},
        {180, "Utc1600_POGO_O_CPP"},
        {181, "AliasObj1010"},
        {199, "AliasObj1100"},
        {207, "Utc1700_CPP"},
        {222, "Linker1200"},
        {253, "AliasObj1400"},
        {254, "Cvtpgd1900"},
        {258, "Linker1400"},
        {259, "Masm1400"},
        {260, "Utc1900_C"},
        {261, "Utc1900_CPP"},
        {270, "Utc1900_POGO_O_CPP"},
        {271, ""},
        {0xFFFF, ""},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(model::rich::ProductName(id), name) << id;
}

TEST(RichHeader, TextsSayTheStateTheChecksumAndEachEntry) {
    const auto h = Decode(Linked().build());
    const auto fields = model::rich::HeaderFields(h);
    std::vector<std::string> texts;
    for (const auto& f : fields) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"state=valid", "offset=00000080", "richOffset=000000D8", "key=25A310C8",
                                               "computedChecksum=25A310C8", "checksumValid=valid", "entries=9"}));
    const auto entry = model::rich::EntryFields(h.entries[1]);
    ASSERT_EQ(entry.size(), 4u);
    EXPECT_EQ(entry[0].text, "000000AB");
    EXPECT_EQ(entry[1].text, "Utc1600_CPP");
    EXPECT_EQ(entry[2].text, "40219");
    EXPECT_EQ(entry[3].text, "33");
    EXPECT_EQ(entry[3].value, 33u);

    auto bytes = Linked().build();
    bytes[0x40] ^= 1;
    EXPECT_EQ(model::rich::HeaderFields(Decode(bytes))[5].text, "invalid");

    const auto cut = model::rich::HeaderFields(Decode(PeBuilder().lfanew(0x300).build(), Limits{0x200}), Limits{0x200});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text, "absent (not looked for past the first 512 bytes of the file)");

    PeBuilder pe = Stub();
    pe.put32(0xA0, model::rich::kRichSignature).put32(0xA4, 7);
    EXPECT_EQ(model::rich::HeaderFields(Decode(pe.build()))[0].text, "damaged: no DanS before Rich");
}

}  // namespace
}  // namespace korvane
