#include <gtest/gtest.h>

#include <random>

#include "image/rva.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::PeBuilder;
using test::SectionSpec;

// Where a PE32 image built by `pe` has its section table.
std::uint64_t Table(const PeBuilder& pe) { return pe::SectionTableOffset(pe.e_lfanew(), pe::Layout::Pe32); }

struct RvaCase {
    const char* what;
    std::vector<SectionSpec> sections;
    std::uint32_t rva;
    std::optional<std::uint32_t> offset;
};

const SectionSpec kText{".text", 0x200, 0x1000, 0x200, 0x400, 0};

class RvaToOffsetTable : public ::testing::TestWithParam<RvaCase> {};

TEST_P(RvaToOffsetTable, TranslatesLikeTheFirstMatchingHeader) {
    const RvaCase& c = GetParam();
    PeBuilder pe;
    for (const auto& s : c.sections) pe.addSection(s);
    const auto bytes = pe.build();
    const ByteView view(bytes.data(), bytes.size());
    const auto n = static_cast<std::uint16_t>(c.sections.size());
    EXPECT_EQ(RvaToOffset(view, Table(pe), n, c.rva), c.offset) << c.what;
    EXPECT_EQ(SectionTable(view, Table(pe), n).rvaToOffset(c.rva), c.offset) << c.what;
}

void PrintTo(const RvaCase& c, std::ostream* os) { *os << c.what; }

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RvaToOffsetTable,
    ::testing::Values(
        RvaCase{"inside the section", {kText}, 0x1010, 0x410},
        RvaCase{"the end itself does not match", {kText}, 0x1200, std::nullopt},
        RvaCase{"below VirtualAddress wraps", {kText}, 0x100, 0xFFFFF500},
        RvaCase{"import directory RVA 0", {kText}, 0, 0xFFFFF400},
        RvaCase{"the end is tried against the next header, which wraps below its start",
                {kText, {".data", 0x200, 0x2000, 0x200, 0x600, 0}},
                0x1200,
                0xFFFFF800},
        RvaCase{
            "a wrapping end matches small RVAs", {{"wrap", 0, 0xFFFFF000, 0x2000, 0x3000, 0}}, 0x800, 0x3000 + 0x1800},
        RvaCase{"a wrapping end does not match above it",
                {{"wrap", 0, 0xFFFFF000, 0x2000, 0x3000, 0}},
                0xFFFFF800,
                std::nullopt},
        RvaCase{"overlap: earlier header wins",
                {{"a", 0, 0x1000, 0x1000, 0x400, 0}, {"b", 0, 0x1800, 0x1000, 0x9000, 0}},
                0x1900,
                0xD00},
        RvaCase{"SizeOfRawData 0 matches only below its VirtualAddress",
                {{".bss", 0x1000, 0x5000, 0, 0x400, 0}},
                0x5000,
                std::nullopt},
        RvaCase{"SizeOfRawData 0, below", {{".bss", 0x1000, 0x5000, 0, 0x400, 0}}, 0x4FFF, 0x3FF},
        RvaCase{"VirtualSize is never the extent", {{".text", 0x8000, 0x1000, 0x200, 0x400, 0}}, 0x1400, std::nullopt},
        RvaCase{"no sections", {}, 0x1000, std::nullopt}));

TEST(RvaToOffset, OnlyTheDeclaredHeadersCount) {
    PeBuilder pe;
    pe.addSection(kText).addSection({"extra", 0, 0x2000, 0x1000, 0x800, 0}).numberOfSections(1);
    const auto bytes = pe.build();
    EXPECT_EQ(RvaToOffset(ByteView(bytes.data(), bytes.size()), Table(pe), 1, 0x2100), std::nullopt);
}

TEST(RvaToOffset, SectionTableLeavingTheFileEndsTheWalk) {
    PeBuilder pe;
    pe.addSection({"a", 0, 0x1000, 0x10, 0x400, 0}).numberOfSections(500);
    auto bytes = pe.build();
    bytes.resize(pe.e_lfanew() + 248 + 40 + 20);  // second header cut in half
    const ByteView view(bytes.data(), bytes.size());
    EXPECT_EQ(RvaToOffset(view, Table(pe), 500, 0x1008), 0x408u);
    EXPECT_EQ(RvaToOffset(view, Table(pe), 500, 0x5000), std::nullopt);
    const SectionTable table(view, Table(pe), 500);
    EXPECT_EQ(table.readableHeaders(), 1u);
    EXPECT_EQ(table.rvaToOffset(0x5000), std::nullopt);
}

TEST(SectionTable, AgreesWithTheWalkOnRandomTables) {
    std::mt19937 gen(7);
    const auto rng = [&gen] { return static_cast<std::uint32_t>(gen()); };
    for (int round = 0; round < 200; ++round) {
        PeBuilder pe;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            // Small values so ranges overlap, wrap and share ends often.
            const std::uint32_t va = (rng() % 4 == 0) ? 0xFFFFF000u + (rng() % 8) * 0x200 : (rng() % 16) * 0x200;
            pe.addSection({"s", 0, va, (rng() % 8) * 0x200, (rng() % 8) * 0x200 + 0x400, 0});
        }
        const auto bytes = pe.build();
        const ByteView view(bytes.data(), bytes.size());
        const SectionTable table(view, Table(pe), static_cast<std::uint16_t>(n));
        // A hint carried from lookup to lookup, as a walk keeps it, and one
        // chosen at random (beyond the table too) must change no answer.
        std::size_t carried = 0;
        for (int k = 0; k < 64; ++k) {
            const std::uint32_t rva = (k % 8 == 0) ? static_cast<std::uint32_t>(rng()) : (rng() % 40) * 0x100;
            const auto walk = RvaToOffset(view, Table(pe), static_cast<std::uint16_t>(n), rva);
            ASSERT_EQ(table.rvaToOffset(rva), walk) << "round " << round << " rva " << rva;
            const auto hinted = [&table, rva](std::size_t& hint) -> std::optional<std::uint32_t> {
                std::uint32_t offset = 0;
                if (!table.rvaToOffset(rva, hint, offset)) return std::nullopt;
                return offset;
            };
            ASSERT_EQ(hinted(carried), walk) << "round " << round << " rva " << rva;
            std::size_t random = rng() % 16;
            ASSERT_EQ(hinted(random), walk) << "round " << round << " rva " << rva << " hint " << random;
        }
    }
}

}  // namespace
}  // namespace korvane
