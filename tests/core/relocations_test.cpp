// The base relocation directory decided from built images: ordinary
// blocks, every damaged SizeOfBlock (none may stop the walk from moving
// on), directories cut by their size or the file, and each limit at its edge.

#include <gtest/gtest.h>

#include "model/image.h"
#include "model/relocations/relocations.h"
#include "model/relocations/relocations_texts.h"
#include "support/adopted_image.h"
#include "support/pe_builder.h"

namespace korvane::model::relocations {
namespace {

using test::PeBuilder;

constexpr std::uint32_t kVa = 0x5000, kRaw = 0x1000;

// A block as stored: its header (SizeOfBlock as given, or its true size) and slots.
struct BlockSpec {
    std::uint32_t page;
    std::vector<std::uint16_t> slots;
    std::optional<std::uint32_t> sizeOfBlock = {};
};

std::vector<std::uint8_t> Bytes(const std::vector<BlockSpec>& blocks) {
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const BlockSpec& b : blocks) {
        put(b.page, 4);
        put(b.sizeOfBlock.value_or(static_cast<std::uint32_t>(8 + 2 * b.slots.size())), 4);
        for (const std::uint16_t s : b.slots) put(s, 2);
    }
    return out;
}

// A ".reloc" section holding `directory`, data directory 5 covering `size`
// bytes of it (all of it by default); the file ends with the section's raw
// data unless `fileSize` says where.
test::AdoptedImage Image(const std::vector<std::uint8_t>& directory, std::optional<std::uint32_t> size = {},
                         pe::Layout layout = pe::Layout::Pe32, std::optional<std::uint64_t> fileSize = {}) {
    PeBuilder pe(layout);
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    const auto raw = static_cast<std::uint32_t>((directory.size() + 0x1FF) & ~0x1FFull);
    pe.addSection({".reloc", static_cast<std::uint32_t>(directory.size()), kVa, raw ? raw : 0x200, kRaw, 0x42000040});
    pe.putBytes(kRaw, directory);
    pe.dataDirectory(kDirectoryIndex, kVa, size.value_or(static_cast<std::uint32_t>(directory.size())));
    if (fileSize) pe.fileSize(*fileSize);
    return test::AdoptedImage(pe.build());
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Shape(const Relocations& r) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shape;
    for (const Block& b : r.blocks) shape.emplace_back(b.pageRva, b.entryCount);
    return shape;
}

TEST(Relocations, AreEachBlocksPageSizeAndEntriesWithTheEntriesCountedByType) {
    const test::AdoptedImage b = Image(Bytes({{0x1000, {0x3004, 0x3010, 0x0000}}, {0x2000, {0x3FFC, 0x3000}}}));
    const Relocations r = DecodeRelocations(b.model);
    ASSERT_EQ(r.state, State::Present);
    EXPECT_EQ(r.end, End::Complete);
    EXPECT_TRUE(EndText(r.end).empty());
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[0].sizeOfBlock, 14u);
    EXPECT_EQ(r.blocks[1].directoryOffset, 14u);
    EXPECT_EQ(r.blocks[1].fileOffset, kRaw + 14u);
    EXPECT_EQ(r.entries, 5u);
    EXPECT_EQ(r.countsByType[kHighLow], 4u);
    EXPECT_EQ(r.countsByType[kAbsolute], 1u);

    const std::vector<Entry> entries = BlockEntries(b.model, r.blocks[1]);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rva, 0x2FFCu);
    EXPECT_EQ(entries[0].offset, 0xFFC);
    EXPECT_EQ(BlockTypeCounts(b.model, r.blocks[0])[kHighLow], 2u);

    const auto counts = TypeCountFields(r, 0x14C);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].key, "ABSOLUTE");
    EXPECT_EQ(counts[1].key, "HIGHLOW");
    EXPECT_EQ(counts[1].text, "4");
    EXPECT_EQ(BlockRowTexts(r.blocks[0]), (std::array<std::string, 4>{"00001000", "0000000E", "3", "00001000"}));
    EXPECT_EQ(EntryRowTexts(entries[0], 0x14C), (std::array<std::string, 4>{"HIGHLOW", "00000FFC", "00002FFC", ""}));
}

TEST(Relocations, OfEveryTypeAreNamedAsTheMachineUsesThem) {
    const test::AdoptedImage b =
        Image(Bytes({{0x1000, {0xA008, 0x5000, 0x7000, 0x9000, 0x6000, 0xF000}}}), {}, pe::Layout::Pe32Plus);
    const Relocations r = DecodeRelocations(b.model);
    EXPECT_EQ(r.countsByType[kDir64], 1u);
    EXPECT_EQ(TypeName(kDir64, 0x8664), "DIR64");
    EXPECT_EQ(TypeName(5, 0x1C4), "ARM_MOV32");
    EXPECT_EQ(TypeName(7, 0x1C4), "THUMB_MOV32");
    EXPECT_EQ(TypeName(5, 0x5064), "RISCV_HIGH20");
    EXPECT_EQ(TypeName(8, 0x6264), "LOONGARCH64_MARK_LA");
    EXPECT_EQ(TypeName(9, 0x166), "MIPS_JMPADDR16");
    EXPECT_EQ(TypeName(5, 0x8664), "MACHINE_SPECIFIC_5");
    EXPECT_EQ(TypeName(6, 0x8664), "RESERVED_6");
    EXPECT_EQ(TypeName(15, 0x8664), "RESERVED_15");
}

TEST(Relocations, TakeTheSlotAfterAHighAdjAsItsParameter) {
    const test::AdoptedImage b = Image(Bytes({{0x1000, {0x4010, 0x1234, 0x3020, 0x4030}}}));
    const Relocations r = DecodeRelocations(b.model);
    EXPECT_EQ(r.countsByType[kHighAdj], 2u);
    EXPECT_EQ(r.countsByType[kHighLow], 1u);
    EXPECT_EQ(r.countsByType[kHigh], 0u);  // the parameter 0x1234 is no HIGH entry
    EXPECT_EQ(r.highAdjParameters, 1u);
    EXPECT_EQ(r.entries, 4u);
    const std::vector<Entry> entries = BlockEntries(b.model, r.blocks[0]);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].hasParameter);
    EXPECT_EQ(entries[0].parameter, 0x1234);
    EXPECT_FALSE(entries[2].hasParameter);  // the block ends before its parameter
    EXPECT_EQ(BlockTypeCounts(b.model, r.blocks[0])[kHighAdj], 2u);
    EXPECT_EQ(EntryRowTexts(entries[0], 0x14C)[3], "00001234");
}

struct SizeCase {
    const char* what;
    std::vector<std::uint8_t> directory;
    std::optional<std::uint32_t> size;
    End end;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shape;  // page, entries per block
};

class BlockSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BlockSizes, NeverStopTheWalkWithoutEndingIt) {
    const SizeCase& c = GetParam();
    const test::AdoptedImage b = Image(c.directory, c.size);
    const Relocations r = DecodeRelocations(b.model);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(Shape(r), c.shape);
    EXPECT_EQ(EndText(r.end).empty(), c.end == End::Complete);
}

std::vector<std::uint8_t> Then(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    EachEdge, BlockSizes,
    ::testing::Values(
        SizeCase{"size_0",
                 Bytes({{0x1000, {0x3000}}, {0x2000, {}, 0}, {0x3000, {0x3000}}}),
                 {},
                 End::BlockTooSmall,
                 {{0x1000, 1}, {0x2000, 0}}},
        SizeCase{"size_7",
                 Bytes({{0x1000, {0x3000}}, {0x2000, {}, 7}, {0x3000, {0x3000}}}),
                 {},
                 End::BlockTooSmall,
                 {{0x1000, 1}, {0x2000, 0}}},
        SizeCase{"size_8_an_empty_block",
                 Bytes({{0x1000, {0x3000}}, {0x2000, {}, 8}, {0x3000, {0x3000}}}),
                 {},
                 End::Complete,
                 {{0x1000, 1}, {0x2000, 0}, {0x3000, 1}}},
        // Odd: its last byte is no entry's, and the next block starts right after it.
        SizeCase{"size_11_odd",
                 Then(Bytes({{0x1000, {0x3000}, 11}}), Then({0xAA}, Bytes({{0x2000, {0x3004}}}))),
                 {},
                 End::Complete,
                 {{0x1000, 1}, {0x2000, 1}}},
        SizeCase{"size_past_the_directory",
                 Bytes({{0x1000, {0x3000, 0x3004, 0x3008}}}),
                 12u,
                 End::PastDirectory,
                 {{0x1000, 2}}},
        SizeCase{"size_all_ones", Bytes({{0x1000, {0x3000}, 0xFFFFFFFF}}), 0xFFFFFFFFu, End::PastFile, {{0x1000, 252}}},
        SizeCase{"directory_7_bytes_past_the_last_block",
                 Then(Bytes({{0x1000, {0x3000}}}), std::vector<std::uint8_t>(7)),
                 {},
                 End::TrailingBytes,
                 {{0x1000, 1}}},
        // Eight more bytes make a header: SizeOfBlock 0 there ends the walk.
        SizeCase{"directory_8_bytes_past_the_last_block",
                 Then(Bytes({{0x1000, {0x3000}}}), std::vector<std::uint8_t>(8)),
                 {},
                 End::BlockTooSmall,
                 {{0x1000, 1}, {0, 0}}},
        SizeCase{"directory_of_7_bytes", std::vector<std::uint8_t>(7, 0xFF), {}, End::TrailingBytes, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Relocations, EndWhereTheFileEndsWithTheEntriesItHolds) {
    const std::vector<std::uint8_t> dir = Bytes({{0x1000, {0x3000, 0x3004, 0x3008}}, {0x2000, {0x3000}}});
    // The first block's header and its first two slots and a half.
    const test::AdoptedImage b = Image(dir, {}, pe::Layout::Pe32, kRaw + 13);
    const Relocations r = DecodeRelocations(b.model);
    EXPECT_EQ(r.end, End::PastFile);
    EXPECT_EQ(Shape(r), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x1000, 2}}));
    EXPECT_TRUE(r.blocks[0].cut);
    // The next block's header one byte short.
    const test::AdoptedImage c = Image(dir, {}, pe::Layout::Pe32, kRaw + 14 + 7);
    EXPECT_EQ(DecodeRelocations(c.model).end, End::PastFile);
    EXPECT_EQ(DecodeRelocations(c.model).blocks.size(), 1u);
    const test::AdoptedImage d = Image(dir, {}, pe::Layout::Pe32, kRaw + 14 + 8);
    EXPECT_EQ(Shape(DecodeRelocations(d.model)),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x1000, 3}, {0x2000, 0}}));
}

TEST(Relocations, AreAbsentOrUnreadableAsTheDirectoryEntrySays) {
    PeBuilder none;
    EXPECT_EQ(DecodeRelocations(test::AdoptedImage(none.build()).model).state, State::Absent);
    {
        PeBuilder pe;
        pe.dataDirectory(kDirectoryIndex, 0x90000, 16);
        const test::AdoptedImage b(pe.build());
        const Relocations r = DecodeRelocations(b.model);
        EXPECT_EQ(r.state, State::Unreadable);
        EXPECT_EQ(r.end, End::Unmapped);
    }
    for (const std::uint32_t entries : {5u, 6u}) {
        PeBuilder pe;
        pe.addSection({".reloc", 0x10, kVa, 0x200, kRaw, 0x42000040});
        pe.putBytes(kRaw, Bytes({{0x1000, {0x3000}}}));
        pe.dataDirectory(kDirectoryIndex, kVa, 10);
        pe.nt32(0x74, entries);  // NumberOfRvaAndSizes
        const test::AdoptedImage b(pe.build());
        EXPECT_EQ(DecodeRelocations(b.model).state, entries == 6 ? State::Present : State::Absent);
    }
    {
        // In the headers, as the loader maps them.
        PeBuilder pe;
        pe.putBytes(0x300, Bytes({{0x1000, {0x3000, 0x3004}}}));
        pe.dataDirectory(kDirectoryIndex, 0x300, 12);
        const test::AdoptedImage b(pe.build());
        EXPECT_EQ(Shape(DecodeRelocations(b.model)),
                  (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x1000, 2}}));
    }
}

struct LimitCase {
    const char* what;
    RelocationsLimits limits;
    End end;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shape;
};

class RelocationLimits : public ::testing::TestWithParam<LimitCase> {};

// Three blocks of two entries each.
TEST_P(RelocationLimits, LeaveOutWhatLiesBeyondThemAndSaySo) {
    const LimitCase& c = GetParam();
    const test::AdoptedImage b =
        Image(Bytes({{0x1000, {0x3000, 0x3004}}, {0x2000, {0x3000, 0x3004}}, {0x3000, {0x3000, 0x3004}}}));
    const Relocations r = DecodeRelocations(b.model, c.limits);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(Shape(r), c.shape);
}

INSTANTIATE_TEST_SUITE_P(
    EachEdge, RelocationLimits,
    ::testing::Values(LimitCase{"blocks_at", {3, 100}, End::Complete, {{0x1000, 2}, {0x2000, 2}, {0x3000, 2}}},
                      LimitCase{"blocks_one_below", {2, 100}, End::LimitReached, {{0x1000, 2}, {0x2000, 2}}},
                      LimitCase{"entries_at", {100, 6}, End::Complete, {{0x1000, 2}, {0x2000, 2}, {0x3000, 2}}},
                      LimitCase{
                          "entries_one_below", {100, 5}, End::LimitReached, {{0x1000, 2}, {0x2000, 2}, {0x3000, 1}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Sixteen sections that all map one stretch of the file: the directory's
// 1 MiB of RVAs reads the same 64 KiB block sixteen times, and the entry
// limit, not the file's size, bounds the work.
TEST(Relocations, ReadFromOneStretchOfTheFileManyTimesStopAtTheEntryLimit) {
    PeBuilder pe;
    for (std::uint32_t s = 0; s < 16; ++s) pe.addSection({".r", 0x10000, kVa + s * 0x10000, 0x10000, kRaw, 0x42000040});
    std::vector<std::uint16_t> slots(0x7FFC, 0x3000);
    pe.putBytes(kRaw, Bytes({{0x1000, slots}}));
    pe.dataDirectory(kDirectoryIndex, kVa, 16 * 0x10000);
    const test::AdoptedImage b(pe.build());
    EXPECT_EQ(DecodeRelocations(b.model).blocks.size(), 16u);
    const Relocations r = DecodeRelocations(b.model, {100, 3 * 0x7FFC});
    EXPECT_EQ(r.end, End::LimitReached);
    EXPECT_EQ(r.entries, 3u * 0x7FFC);
}

}  // namespace
}  // namespace korvane::model::relocations
