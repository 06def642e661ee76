/*
 * Turns the flag words of PE headers into lists of names, lowest bit first, with the bits that
 * have no name gathered into one last entry. The section flags also hold a four-bit number, the
 * alignment, which must be read as a value and not bit by bit.
 */
#include <gtest/gtest.h>

#include "pe/flags.h"

namespace korvane {
namespace {

using Names = std::vector<std::string>;

TEST(FlagNames, NameEachSetBitAndTellTheUnnamedOnesTogether) {
    EXPECT_EQ(pe::FileCharacteristicsNames(0), Names{});
    EXPECT_EQ(pe::FileCharacteristicsNames(0x0022), (Names{"EXECUTABLE_IMAGE", "LARGE_ADDRESS_AWARE"}));
    // Of the 16 bits, 15 have names and 0x0040 has none, so the list has 15 names and, at index
    // 15, the entry for the rest.
    const Names all = pe::FileCharacteristicsNames(0xFFFF);
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[14], "BYTES_REVERSED_HI");
    EXPECT_EQ(all[15], "unknown bits 0x0040");
    EXPECT_EQ(pe::FileCharacteristicsNames(0x0040), Names{"unknown bits 0x0040"});
    EXPECT_EQ(pe::DllCharacteristicsNames(0x8160),
              (Names{"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT", "TERMINAL_SERVER_AWARE"}));
    // Bits 0-4 are reserved: told as one unknown value, after the named ones.
    EXPECT_EQ(pe::DllCharacteristicsNames(0x011F), (Names{"NX_COMPAT", "unknown bits 0x001F"}));
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x60000020), (Names{"CNT_CODE", "MEM_EXECUTE", "MEM_READ"}));
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x00000001), Names{"unknown bits 0x00000001"});
}

// The alignment sits in bits 20 to 23, and value n means 2^(n-1) bytes: 5 gives 16 and 14 gives
// 8192. Read bit by bit, 5 would wrongly give two names.
TEST(FlagNames, ASectionsAlignmentIsOneNameFromOneByteTo8192AndFifteenNamesNothing) {
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x00100000), Names{"ALIGN_1BYTES"});
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x00500000), Names{"ALIGN_16BYTES"});
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x00E00000), Names{"ALIGN_8192BYTES"});
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x00F00000), Names{"unknown bits 0x00F00000"});
    // Between the bits below it and those above, in bit order.
    EXPECT_EQ(pe::SectionCharacteristicsNames(0x40300040), (Names{"CNT_INITIALIZED_DATA", "ALIGN_4BYTES", "MEM_READ"}));
    EXPECT_EQ(pe::FlagNamesText({"A", "B"}), "A\nB");
    EXPECT_EQ(pe::FlagNamesText({}), "");
}

}  // namespace
}  // namespace korvane
