#include <gtest/gtest.h>

#include "pe/byte_view.h"

namespace korvane {
namespace {

TEST(ByteView, ReadsLittleEndianAtAnyAlignment) {
    const std::uint8_t b[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    const ByteView v(b, sizeof b);
    EXPECT_EQ(v.u32le(0), 0x44332211u);
    EXPECT_EQ(v.u32le(1), 0x55443322u);
    EXPECT_EQ(v.u16le(3), 0x5544u);
}

TEST(ByteView, ReadsThatLeaveTheBytesGiveNoValue) {
    const std::uint8_t b[] = {1, 2, 3, 4};
    const ByteView v(b, sizeof b);
    EXPECT_EQ(v.u32le(1), std::nullopt);
    EXPECT_EQ(v.u16le(3), std::nullopt);
    EXPECT_EQ(v.u32le(0xFFFFFFFFFFFFFFFFull), std::nullopt);
    EXPECT_FALSE(v.contains(2, 0xFFFFFFFFFFFFFFFFull));  // offset + length would wrap
    EXPECT_TRUE(v.contains(4, 0));
}

TEST(ByteView, StringsEndAtTheirZeroOrTheEndOfTheFile) {
    const std::uint8_t b[] = {'a', 'b', 0, 'c', 'd'};
    const ByteView v(b, sizeof b);
    EXPECT_EQ(v.cstring(0), "ab");
    EXPECT_EQ(v.cstring(3), "cd");
    EXPECT_EQ(v.cstring(2), "");
    EXPECT_EQ(v.cstring(5), std::nullopt);
    EXPECT_EQ(v.cstring(3, 1), "c");
}

TEST(ByteView, KeepsEveryByteOfEightBitText) {
    const std::uint8_t b[] = {0xE9, 0x80, 0xFF, 0};
    EXPECT_EQ(ByteView(b, sizeof b).cstring(0), std::string("\xE9\x80\xFF"));
}

}  // namespace
}  // namespace korvane
