// The exception directory decided from built x64 and ARM64 images: the
// count and both ends, and sizes, orders and entries that are not as the
// unwinder needs them, each said as such; the limit at its edge.

#include <gtest/gtest.h>

#include "model/exceptions/exceptions.h"
#include "model/exceptions/exceptions_texts.h"
#include "model/image.h"
#include "support/adopted_image.h"
#include "support/pe_builder.h"

namespace korvane::model::exceptions {
namespace {

using test::PeBuilder;

constexpr std::uint32_t kVa = 0x6000, kRaw = 0x1000;

// A ".pdata" section with `words` in it, data directory 3 covering `size`
// bytes (all of them by default), on `machine`.
test::AdoptedImage Image(const std::vector<std::uint32_t>& words, std::uint16_t machine = kMachineAmd64,
                         std::optional<std::uint32_t> size = {}, std::optional<std::uint64_t> fileSize = {}) {
    PeBuilder pe = PeBuilder::Pe32Plus();
    pe.nt16(0x04, machine);
    pe.addSection({".pdata", 0x1000, kVa, 0x1000, kRaw, 0x40000040});
    for (std::size_t i = 0; i < words.size(); ++i) pe.put32(kRaw + 4 * i, words[i]);
    pe.dataDirectory(kDirectoryIndex, kVa, size.value_or(static_cast<std::uint32_t>(4 * words.size())));
    if (fileSize) pe.fileSize(*fileSize);
    return test::AdoptedImage(pe.build());
}

const std::vector<std::uint32_t> kSorted = {0x1000, 0x1010, 0x8000, 0x1010, 0x1050, 0x8010, 0x1050, 0x10A0, 0x8020};

TEST(Exceptions, AreTheCountAndBothEndsOfAnX64Table) {
    const test::AdoptedImage b = Image(kSorted);
    const Exceptions t = DecodeExceptions(b.model);
    ASSERT_EQ(t.state, State::Present);
    EXPECT_EQ(t.format, Format::X64);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.read, 3u);
    EXPECT_TRUE(t.sorted);
    EXPECT_EQ(t.malformedEntries, 0u);
    ASSERT_TRUE(t.first && t.last);
    EXPECT_EQ(t.first->beginAddress, 0x1000u);
    EXPECT_EQ(t.last->endAddress, 0x10A0u);
    EXPECT_EQ(t.last->unwindData, 0x8020u);
    EXPECT_TRUE(Notices(t).empty());
    EXPECT_EQ(ReadRuntimeFunction(b.model, t, 1)->beginAddress, 0x1010u);
    EXPECT_FALSE(ReadRuntimeFunction(b.model, t, 3));

    const std::vector<FieldText> fields = ExceptionFields(t);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[2].text, "x64");
    EXPECT_EQ(fields[3].key, "Entries");
    EXPECT_EQ(fields[3].text, "3");
    EXPECT_EQ(fields[9].key, "LastUnwindInfoAddress");
    EXPECT_EQ(fields[9].text, "00008020");
    EXPECT_EQ(EntryRowTexts(*t.first, t.format), (std::array<std::string, 3>{"00001000", "00001010", "00008000"}));
}

TEST(Exceptions, AreBeginAddressAndUnwindDataInAnArm64Table) {
    // Packed unwind data (flag 1, 24 bytes long), then .xdata at 0x7000, then the reserved flag 3.
    const test::AdoptedImage b = Image({0x1000, 0x00000019, 0x1020, 0x7000, 0x1040, 0x00000003}, kMachineArm64);
    const Exceptions t = DecodeExceptions(b.model);
    ASSERT_EQ(t.state, State::Present);
    EXPECT_EQ(t.format, Format::Arm64);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(Arm64Flag(t.first->unwindData), 1u);
    EXPECT_EQ(Arm64FunctionLength(t.first->unwindData), 24u);
    EXPECT_EQ(t.malformedEntries, 1u);
    EXPECT_EQ(t.firstMalformed, 2u);
    EXPECT_EQ(EntryRowTexts(*t.first, t.format), (std::array<std::string, 3>{"00001000", "00000019", "1"}));
    EXPECT_EQ(ExceptionFields(t)[2].text, "ARM64");
}

struct DamageCase {
    const char* what;
    std::vector<std::uint32_t> words;
    std::optional<std::uint32_t> size;
    std::uint32_t count, remainder;
    bool sorted;
    std::uint64_t firstUnsorted, malformed;
};

class DamagedTables : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedTables, AreSaidToBeSo) {
    const DamageCase& c = GetParam();
    const test::AdoptedImage b = Image(c.words, kMachineAmd64, c.size);
    const Exceptions t = DecodeExceptions(b.model);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.remainder, c.remainder);
    EXPECT_EQ(t.sorted, c.sorted);
    if (!c.sorted) {
        EXPECT_EQ(t.firstUnsorted, c.firstUnsorted);
    }
    EXPECT_EQ(t.malformedEntries, c.malformed);
    EXPECT_EQ(Notices(t).size(), (c.remainder ? 1u : 0u) + (c.sorted ? 0u : 1u) + (c.malformed ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    EachShape, DamagedTables,
    ::testing::Values(
        DamageCase{"size_one_byte_over", kSorted, 37, 3, 1, true, 0, 0},
        DamageCase{"size_eleven_bytes_over", kSorted, 47, 3, 11, true, 0, 0},
        DamageCase{"size_one_byte_short", kSorted, 35, 2, 11, true, 0, 0},
        DamageCase{"begins_out_of_order", {0x1050, 0x10A0, 0x8000, 0x1000, 0x1010, 0x8010}, {}, 2, 0, false, 1, 0},
        DamageCase{"two_entries_of_one_begin", {0x1000, 0x1010, 0x8000, 0x1000, 0x1020, 0x8010}, {}, 2, 0, false, 1, 0},
        DamageCase{
            "overlapping_the_one_before", {0x1000, 0x1050, 0x8000, 0x1040, 0x1060, 0x8010}, {}, 2, 0, false, 1, 0},
        // An entry may begin where the one before it ends.
        DamageCase{"touching_the_one_before", {0x1000, 0x1050, 0x8000, 0x1050, 0x1060, 0x8010}, {}, 2, 0, true, 0, 0},
        DamageCase{"end_at_its_begin", {0x1000, 0x1000, 0x8000, 0x1050, 0x1060, 0x8010}, {}, 2, 0, true, 0, 1},
        DamageCase{"end_one_past_its_begin", {0x1000, 0x1001, 0x8000, 0x1050, 0x1060, 0x8010}, {}, 2, 0, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Exceptions, AreReadAsFarAsTheFileAndTheLimitGo) {
    {
        // A size of 0xFFFFFFFF over a file that ends after two entries and a half.
        const test::AdoptedImage b = Image(kSorted, kMachineAmd64, 0xFFFFFFFF, kRaw + 30);
        const Exceptions t = DecodeExceptions(b.model);
        EXPECT_EQ(t.count, 0xFFFFFFFFu / 12);
        EXPECT_EQ(t.read, 2u);
        EXPECT_TRUE(t.cut);
        EXPECT_EQ(t.last->beginAddress, 0x1010u);
        EXPECT_EQ(ExceptionFields(t)[4].key, "EntriesRead");
    }
    {
        const test::AdoptedImage b = Image(kSorted);
        const Exceptions whole = DecodeExceptions(b.model, {3});
        EXPECT_FALSE(whole.leftOut);
        EXPECT_EQ(ExceptionFields(whole)[4].key, "FirstBeginAddress") << "all entries read: no Entries read field";
        const Exceptions t = DecodeExceptions(b.model, {2});
        EXPECT_TRUE(t.leftOut);
        EXPECT_EQ(t.read, 2u);
        EXPECT_EQ(Notices(t).size(), 1u);
        // Cut by the limit, not the file: how many were read is said all the same.
        EXPECT_EQ(ExceptionFields(t)[4].key, "EntriesRead");
        EXPECT_EQ(ExceptionFields(t)[4].text, "2");
    }
}

TEST(Exceptions, AreAbsentUnreadableOrNotReadForOtherMachines) {
    EXPECT_EQ(DecodeExceptions(test::AdoptedImage(PeBuilder::Pe32Plus().build()).model).state, State::Absent);
    const test::AdoptedImage i386 = Image(kSorted, 0x14C);
    EXPECT_EQ(DecodeExceptions(i386.model).state, State::Unsupported);
    EXPECT_EQ(Notices(DecodeExceptions(i386.model)), (std::vector<std::string>{std::string(kUnsupportedText)}));
    PeBuilder outside = PeBuilder::Pe32Plus();
    outside.dataDirectory(kDirectoryIndex, 0x90000, 24);
    EXPECT_EQ(DecodeExceptions(test::AdoptedImage(outside.build()).model).state, State::Unreadable);
    // An empty table is a present one with no entries.
    const test::AdoptedImage empty = Image(kSorted, kMachineAmd64, 0);
    EXPECT_EQ(DecodeExceptions(empty.model).state, State::Present);
    EXPECT_EQ(DecodeExceptions(empty.model).count, 0u);
}

}  // namespace
}  // namespace korvane::model::exceptions
