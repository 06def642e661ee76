// The load configuration directory decided from built images: each field
// at its place in both layouts, only the fields Size reaches (each on both
// sides of its end), sizes larger than the directory or the file, and the
// tables the fields point at.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/image.h"
#include "model/load_config/load_config.h"
#include "model/load_config/load_config_texts.h"
#include "support/adopted_image.h"
#include "support/pe_builder.h"

namespace korvane::model::load_config {
namespace {

using test::PeBuilder;

constexpr std::uint32_t kVa = 0x4000, kRaw = 0x1000;

std::uint64_t ImageBase(pe::Layout layout) { return layout == pe::Layout::Pe32Plus ? 0x140000000ull : 0x400000; }

// The structure of `layout` with every byte i of it (i + 1) and Size as
// given, in a ".rdata" section with 0x1000 bytes of room after it; data
// directory 10 says `directorySize` (Size by default).
PeBuilder Config(pe::Layout layout, std::uint32_t size, std::optional<std::uint32_t> directorySize = {}) {
    PeBuilder pe(layout);
    pe.addSection({".rdata", 0x2000, kVa, 0x2000, kRaw, 0x40000040});
    std::vector<std::uint8_t> bytes(KnownSize(layout) + 64);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    pe.putBytes(kRaw, bytes);
    pe.put32(kRaw, size);
    pe.dataDirectory(kDirectoryIndex, kVa, directorySize.value_or(size));
    return pe;
}

// What field `f` holds in Config's pattern.
std::uint64_t Pattern(Field f, pe::Layout layout) {
    const FieldPlace& p = PlaceOf(f);
    const bool wide = layout == pe::Layout::Pe32Plus;
    const std::uint32_t at = wide ? p.offset64 : p.offset32, width = wide ? p.size64 : p.size32;
    std::uint64_t v = 0;
    for (std::uint32_t i = width; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(at + i + 1);
    return v;
}

TEST(LoadConfig, ReadsEveryFieldAtItsPlaceInBothLayouts) {
    for (const pe::Layout layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        const std::uint32_t known = KnownSize(layout);
        EXPECT_EQ(known, layout == pe::Layout::Pe32Plus ? 0x140u : 0xC0u);
        const test::AdoptedImage b(Config(layout, known).build());
        const LoadConfig c = DecodeLoadConfig(b.model);
        ASSERT_EQ(c.state, State::Present);
        EXPECT_EQ(c.size, known);
        EXPECT_FALSE(c.sizeExceedsDirectory || c.cutByFile || c.sizeBeyondKnown);
        for (std::size_t f = 1; f < kFields; ++f)
            EXPECT_EQ(c.values[f], Pattern(static_cast<Field>(f), layout)) << FieldName(static_cast<Field>(f));
        // The layouts differ here: PE32 has ProcessHeapFlags first.
        const FieldPlace& heap = PlaceOf(Field::ProcessHeapFlags);
        const FieldPlace& affinity = PlaceOf(Field::ProcessAffinityMask);
        EXPECT_LT(heap.offset32, affinity.offset32);
        EXPECT_GT(heap.offset64, affinity.offset64);

        const std::vector<FieldText> fields = LoadConfigFields(c);
        ASSERT_EQ(fields.size(), kFields);
        EXPECT_EQ(fields[0].key, "Size");
        const auto cookie =
            std::find_if(fields.begin(), fields.end(), [](const FieldText& t) { return t.key == "SecurityCookie"; });
        ASSERT_NE(cookie, fields.end());
        EXPECT_EQ(cookie->text.size(), layout == pe::Layout::Pe32Plus ? 16u : 8u);
        const auto minor =
            std::find_if(fields.begin(), fields.end(), [](const FieldText& t) { return t.key == "MinorVersion"; });
        EXPECT_EQ(minor->text, "00000C0B");  // 16 bits widened with zeros
    }
}

// The last field Size reaches, in each layout, at and one byte below its end.
struct SizeCase {
    pe::Layout layout;
    Field last;
};

class SizeReach : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeReach, ShowsTheFieldsSizeCoversWholeAndNoMore) {
    const auto [layout, last] = GetParam();
    const FieldPlace& p = PlaceOf(last);
    const bool wide = layout == pe::Layout::Pe32Plus;
    const std::uint32_t end = wide ? p.offset64 + p.size64 : p.offset32 + p.size32;
    for (const std::uint32_t size : {end, end - 1}) {
        const test::AdoptedImage b(Config(layout, size).build());
        const LoadConfig c = DecodeLoadConfig(b.model);
        EXPECT_EQ(c.has(last), size == end) << FieldName(last) << " " << size;
        const auto next = static_cast<Field>(static_cast<std::size_t>(last) + 1);
        if (static_cast<std::size_t>(next) < kFields) {
            EXPECT_FALSE(c.has(next));
        }
        EXPECT_EQ(LoadConfigFields(c).size(), static_cast<std::size_t>(last) + (size == end ? 1 : 0));
    }
}

INSTANTIATE_TEST_SUITE_P(EachGrowth, SizeReach,
                         ::testing::Values(SizeCase{pe::Layout::Pe32, Field::SEHandlerCount},  // 0x48: Windows XP's
                                           SizeCase{pe::Layout::Pe32, Field::GuardFlags},      // 0x5C: Windows 8.1's
                                           SizeCase{pe::Layout::Pe32, Field::CodeIntegrityReserved},
                                           SizeCase{pe::Layout::Pe32, Field::GuardEHContinuationCount},
                                           SizeCase{pe::Layout::Pe32, Field::GuardMemcpyFunctionPointer},
                                           SizeCase{pe::Layout::Pe32Plus, Field::SEHandlerCount},
                                           SizeCase{pe::Layout::Pe32Plus, Field::GuardFlags},
                                           SizeCase{pe::Layout::Pe32Plus, Field::DynamicValueRelocTableSection},
                                           SizeCase{pe::Layout::Pe32Plus, Field::GuardMemcpyFunctionPointer}));

TEST(LoadConfig, ReadsAsFarAsSizeSaysAndTheFileHolds) {
    {
        // Larger than the directory: read all the same, said so.
        const test::AdoptedImage b(Config(pe::Layout::Pe32, 0x5C, 0x40).build());
        const LoadConfig c = DecodeLoadConfig(b.model);
        EXPECT_TRUE(c.sizeExceedsDirectory);
        EXPECT_TRUE(c.has(Field::GuardFlags));
        EXPECT_EQ(Notices(c), (std::vector<std::string_view>{kSizeExceedsDirectoryText}));
        EXPECT_FALSE(DecodeLoadConfig(test::AdoptedImage(Config(pe::Layout::Pe32, 0x40, 0x40).build()).model)
                         .sizeExceedsDirectory);
    }
    {
        // Larger than anything known: every field, and a notice.
        const test::AdoptedImage b(Config(pe::Layout::Pe32Plus, 0x148).build());
        const LoadConfig c = DecodeLoadConfig(b.model);
        EXPECT_TRUE(c.sizeBeyondKnown);
        EXPECT_EQ(LoadConfigFields(c).size(), kFields);
        EXPECT_EQ(Notices(c), (std::vector<std::string_view>{kSizeBeyondKnownText}));
    }
    {
        // Size of 0xFFFFFFFF: the file ends first, at a field's end and one byte short of it.
        const std::uint32_t end = PlaceOf(Field::SecurityCookie).offset32 + 4;
        for (const std::uint32_t inFile : {end, end - 1}) {
            const test::AdoptedImage b(Config(pe::Layout::Pe32, 0xFFFFFFFF).fileSize(kRaw + inFile).build());
            const LoadConfig c = DecodeLoadConfig(b.model);
            EXPECT_TRUE(c.cutByFile);
            EXPECT_EQ(c.bytesRead, inFile);
            EXPECT_EQ(c.has(Field::SecurityCookie), inFile == end);
            EXPECT_FALSE(c.has(Field::SEHandlerTable));
            EXPECT_EQ(Notices(c), (std::vector<std::string_view>{kCutByFileText}));
        }
    }
    {
        // Size 0: the field itself, nothing else.
        const test::AdoptedImage b(Config(pe::Layout::Pe32, 0).build());
        const LoadConfig c = DecodeLoadConfig(b.model);
        EXPECT_EQ(c.state, State::Present);
        EXPECT_EQ(LoadConfigFields(c).size(), 1u);
    }
}

TEST(LoadConfig, IsAbsentOrUnreadableAsTheDirectoryEntrySays) {
    EXPECT_EQ(DecodeLoadConfig(test::AdoptedImage(PeBuilder().build()).model).state, State::Absent);
    PeBuilder outside;
    outside.dataDirectory(kDirectoryIndex, 0x90000, 0x40);
    EXPECT_EQ(DecodeLoadConfig(test::AdoptedImage(outside.build()).model).state, State::Unreadable);
    // The Size field three bytes in the file, then four.
    for (const std::uint32_t inFile : {3u, 4u}) {
        const test::AdoptedImage b(Config(pe::Layout::Pe32, 0x40).fileSize(kRaw + inFile).build());
        EXPECT_EQ(DecodeLoadConfig(b.model).state, inFile == 4 ? State::Present : State::Unreadable);
    }
    for (const std::uint32_t entries : {10u, 11u}) {
        const test::AdoptedImage b(Config(pe::Layout::Pe32, 0x40).nt32(0x74, entries).build());
        EXPECT_EQ(DecodeLoadConfig(b.model).state, entries == 11 ? State::Present : State::Absent);
    }
}

// A structure of `size` bytes whose fields are zero but those given, in a
// section with a table area at kVa + 0x800.
PeBuilder Fields(pe::Layout layout, const std::vector<std::pair<Field, std::uint64_t>>& values,
                 std::optional<std::uint64_t> fileSize = {}) {
    PeBuilder pe(layout);
    pe.addSection({".rdata", 0x2000, kVa, 0x2000, kRaw, 0x40000040});
    const bool wide = layout == pe::Layout::Pe32Plus;
    pe.put32(kRaw, KnownSize(layout));
    for (const auto& [f, v] : values) {
        const FieldPlace& p = PlaceOf(f);
        const std::uint32_t at = wide ? p.offset64 : p.offset32, width = wide ? p.size64 : p.size32;
        for (std::uint32_t i = 0; i < width; ++i) pe.put8(kRaw + at + i, static_cast<std::uint8_t>(v >> (8 * i)));
    }
    pe.dataDirectory(kDirectoryIndex, kVa, KnownSize(layout));
    if (fileSize) pe.fileSize(*fileSize);
    return pe;
}

TEST(LoadConfig, ReadsTheSafeHandlerTableOfA32BitImage) {
    const std::uint64_t table = ImageBase(pe::Layout::Pe32) + kVa + 0x800;
    PeBuilder pe = Fields(pe::Layout::Pe32, {{Field::SEHandlerTable, table}, {Field::SEHandlerCount, 3}});
    for (std::uint32_t i = 0; i < 3; ++i) pe.put32(kRaw + 0x800 + 4 * i, 0x1000 + 0x10 * i);
    const test::AdoptedImage b(pe.build());
    const LoadConfig c = DecodeLoadConfig(b.model);
    EXPECT_EQ(c.seHandlers.state, TableState::Present);
    EXPECT_EQ(c.seHandlers.rvas, (std::vector<std::uint32_t>{0x1000, 0x1010, 0x1020}));
    EXPECT_EQ(TableRowTexts(c.seHandlers, 2), (std::array<std::string, 2>{"00001020", ""}));

    // At the limit and one below it.
    EXPECT_EQ(DecodeLoadConfig(b.model, {3}).seHandlers.state, TableState::Present);
    const LoadConfig limited = DecodeLoadConfig(b.model, {2});
    EXPECT_EQ(limited.seHandlers.state, TableState::LimitReached);
    EXPECT_EQ(limited.seHandlers.rvas.size(), 2u);
    EXPECT_FALSE(TableNotice(limited.seHandlers).empty());

    // A count of 0xFFFFFFFF: as far as the file holds entries.
    const test::AdoptedImage cut(Fields(pe::Layout::Pe32,
                                        {{Field::SEHandlerTable, table}, {Field::SEHandlerCount, 0xFFFFFFFF}},
                                        kRaw + 0x800 + 10)
                                     .build());
    const LoadConfig c2 = DecodeLoadConfig(cut.model);
    EXPECT_EQ(c2.seHandlers.state, TableState::Cut);
    EXPECT_EQ(c2.seHandlers.rvas.size(), 2u);

    // An address below ImageBase, and a 64-bit image, which has no such table.
    EXPECT_EQ(DecodeLoadConfig(
                  test::AdoptedImage(
                      Fields(pe::Layout::Pe32, {{Field::SEHandlerTable, 0x1000}, {Field::SEHandlerCount, 1}}).build())
                      .model)
                  .seHandlers.state,
              TableState::Unmapped);
    const std::uint64_t table64 = ImageBase(pe::Layout::Pe32Plus) + kVa + 0x800;
    EXPECT_EQ(
        DecodeLoadConfig(
            test::AdoptedImage(
                Fields(pe::Layout::Pe32Plus, {{Field::SEHandlerTable, table64}, {Field::SEHandlerCount, 1}}).build())
                .model)
            .seHandlers.state,
        TableState::Absent);
}

TEST(LoadConfig, ReadsTheGuardTablesWithTheStrideGuardFlagsGives) {
    const std::uint64_t table = ImageBase(pe::Layout::Pe32Plus) + kVa + 0x800;
    const std::uint32_t flags = 0x10000000 | 0x00000500 | 0x00010000;  // stride 1, CF instrumented, table, longjump
    PeBuilder pe = Fields(pe::Layout::Pe32Plus, {{Field::GuardCFFunctionTable, table},
                                                 {Field::GuardCFFunctionCount, 2},
                                                 {Field::GuardFlags, flags},
                                                 {Field::GuardLongJumpTargetTable, table},
                                                 {Field::GuardLongJumpTargetCount, 1}});
    pe.put32(kRaw + 0x800, 0x1000).put8(kRaw + 0x804, 0x01).put32(kRaw + 0x805, 0x1040).put8(kRaw + 0x809, 0x02);
    const test::AdoptedImage b(pe.build());
    const LoadConfig c = DecodeLoadConfig(b.model);
    EXPECT_EQ(c.guardCfFunctions.stride, 1u);
    EXPECT_EQ(c.guardCfFunctions.rvas, (std::vector<std::uint32_t>{0x1000, 0x1040}));
    EXPECT_EQ(c.guardCfFunctions.metadata, (std::vector<std::uint8_t>{0x01, 0x02}));
    EXPECT_EQ(c.guardLongJumpTargets.rvas, (std::vector<std::uint32_t>{0x1000}));
    EXPECT_EQ(c.guardIatEntries.state, TableState::Absent);
    EXPECT_EQ(TableRowTexts(c.guardCfFunctions, 1), (std::array<std::string, 2>{"00001040", "00000002"}));
    EXPECT_EQ(GuardFlagNames(flags),
              (std::vector<std::string>{"CF_INSTRUMENTED", "CF_FUNCTION_TABLE_PRESENT", "CF_LONGJUMP_TABLE_PRESENT",
                                        "CF_FUNCTION_TABLE_SIZE_1"}));
    const auto fields = LoadConfigFields(c);
    const auto guard =
        std::find_if(fields.begin(), fields.end(), [](const FieldText& t) { return t.key == "GuardFlags"; });
    EXPECT_EQ(guard->text, "10010500");  // 32 bits in both layouts
    EXPECT_EQ(guard->flags, GuardFlagNames(flags));
    EXPECT_EQ(GuardFlagNames(0x00200001), (std::vector<std::string>{"unknown bits 0x00200001"}));
    EXPECT_EQ(GuardFlagNames(0x20000001).back(), "unknown bits 0x00000001");
    EXPECT_EQ(GuardEntryFlagNames(0x03), (std::vector<std::string>{"FID_SUPPRESSED", "EXPORT_SUPPRESSED"}));
}

}  // namespace
}  // namespace korvane::model::load_config
