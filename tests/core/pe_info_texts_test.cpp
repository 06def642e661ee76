#include <gtest/gtest.h>

#include <algorithm>

#include "model/headers/pe_info_texts.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::PeBuilder;
using views::MachineText;
using views::PeInfoTexts;

pe::NtHeaders NtHeadersOf(const PeBuilder& pe) {
    const std::vector<std::uint8_t> bytes = pe.build();
    std::array<std::uint8_t, pe::kNtHeadersSize> nt{};
    std::copy_n(bytes.begin() + pe.e_lfanew(), nt.size(), nt.begin());
    return pe::DecodeNtHeaders(nt, pe::Layout::Pe32);
}

struct MachineCase {
    std::uint16_t machine;
    const char* text;
};

class MachineTexts : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineTexts, NameTheProcessorAndFallBackToThe386) {
    EXPECT_EQ(MachineText(GetParam().machine), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, MachineTexts,
                         ::testing::Values(MachineCase{0x014C, "14C-INTEL 80386 or better"},
                                           MachineCase{0x014D, "14D-INTEL 80486 or better"},
                                           MachineCase{0x014E, "14E-INTEL Pentium or better"},
                                           MachineCase{0x8664, "14C-INTEL 80386 or better"},
                                           MachineCase{0x0000, "14C-INTEL 80386 or better"},
                                           MachineCase{0x014B, "14C-INTEL 80386 or better"},
                                           MachineCase{0x014F, "14C-INTEL 80386 or better"},
                                           MachineCase{0xFFFF, "14C-INTEL 80386 or better"}));

TEST(PeInfoTexts, AreTheTenFieldsInFillOrderEachFromItsOwnOffset) {
    PeBuilder pe;
    pe.nt16(0x04, 0x14D)
        .numberOfSections(3)
        .nt16(0x14, 0xE0)
        .nt16(0x16, 0x010F)
        .nt32(0x28, 0x00001A2B)
        .nt32(0x38, 0x00001000)
        .nt32(0x3C, 0x00000200)
        .nt32(0x50, 0x0000C000)
        .nt32(0x54, 0x00000400)
        .nt32(0x34, 0x00400000);
    const auto texts = PeInfoTexts(NtHeadersOf(pe));

    const std::vector<std::pair<int, std::string>> expected{
        {ids::kMachine, "14D-INTEL 80486 or better"},
        {ids::kNumberOfSections, "00000003"},
        {ids::kSizeOfOptionalHeader, "000000E0"},
        {ids::kCharacteristics, "0000010F"},
        {ids::kEntryPoint, "00001A2B"},
        {ids::kSectionAlignment, "00001000"},
        {ids::kFileAlignment, "00000200"},
        {ids::kSizeOfImage, "0000C000"},
        {ids::kSizeOfHeaders, "00000400"},
        {ids::kImageBase, "00400000"},
    };
    ASSERT_EQ(texts.size(), expected.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].controlId, expected[i].first) << "position " << i;
        EXPECT_EQ(texts[i].controlId, views::kPeInfoFieldIds[i]) << "position " << i;
        EXPECT_EQ(texts[i].text, expected[i].second) << "control " << texts[i].controlId;
    }
}

TEST(PeInfoTexts, WidenSixteenBitFieldsWithZerosAndShowTopBitValuesUnsigned) {
    PeBuilder pe;
    pe.nt16(0x04, 0x8664)
        .numberOfSections(0xFFFF)
        .nt16(0x14, 0x8000)
        .nt16(0x16, 0xFFFF)
        .nt32(0x28, 0xFFFFFFFF)
        .nt32(0x38, 0x80000000)
        .nt32(0x3C, 0xABCDEF01)
        .nt32(0x50, 0)
        .nt32(0x54, 0x8000000F)
        .nt32(0x34, 0x80000000);
    const auto texts = PeInfoTexts(NtHeadersOf(pe));
    std::vector<std::string> got;
    for (const auto& t : texts) got.push_back(t.text);
    EXPECT_EQ(got, (std::vector<std::string>{"14C-INTEL 80386 or better", "0000FFFF", "00008000", "0000FFFF",
                                             "FFFFFFFF", "80000000", "ABCDEF01", "00000000", "8000000F", "80000000"}));
}

TEST(PeInfoTexts, OfAnAllZeroHeaderAreZerosAndThe386) {
    const auto texts = PeInfoTexts({});
    EXPECT_EQ(texts[0].text, "14C-INTEL 80386 or better");
    for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i].text, "00000000");
}

}  // namespace
}  // namespace korvane
