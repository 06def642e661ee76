#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "pe/number_text.h"

namespace korvane {
namespace {

std::string Printf08X(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The digits are made eight at a time: every digit value, on each side of
// the 9/A edge, in every position, and the values around each end.
TEST(Hex8, IsEightUpperCaseDigitsForEveryDigitInEveryPlace) {
    std::vector<std::uint32_t> values = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x99999999, 0xAAAAAAAA};
    for (std::uint32_t digit = 0; digit < 16; ++digit)
        for (int place = 0; place < 8; ++place) {
            values.push_back(digit << (4 * place));
            values.push_back(~(digit << (4 * place)));
        }
    std::mt19937 gen(3);
    for (int i = 0; i < 10000; ++i) values.push_back(static_cast<std::uint32_t>(gen()));
    for (const std::uint32_t v : values) ASSERT_EQ(Hex8(v), Printf08X(v)) << v;
}

// The same for sixteen digits, made sixteen at a time, and PutHex's choice
// between the two widths.
TEST(Hex16, IsSixteenUpperCaseDigitsForEveryDigitInEveryPlace) {
    std::vector<std::uint64_t> values = {0,
                                         1,
                                         0x7FFFFFFFFFFFFFFF,
                                         0x8000000000000000,
                                         ~std::uint64_t{1},
                                         ~std::uint64_t{0},
                                         0x9999999999999999,
                                         0xAAAAAAAAAAAAAAAA,
                                         0x0123456789ABCDEF};
    for (std::uint64_t digit = 0; digit < 16; ++digit)
        for (int place = 0; place < 16; ++place) {
            values.push_back(digit << (4 * place));
            values.push_back(~(digit << (4 * place)));
        }
    std::mt19937_64 gen(5);
    for (int i = 0; i < 10000; ++i) values.push_back(gen());
    for (const std::uint64_t v : values) {
        char expected[24];
        std::snprintf(expected, sizeof expected, "%016llX", static_cast<unsigned long long>(v));
        ASSERT_EQ(Hex16(v), expected) << v;
        char out[17] = {};
        ASSERT_EQ(PutHex(out, v, 16), out + 16);
        ASSERT_EQ(std::string(out), expected);
        ASSERT_EQ(PutHex(out, v, 8), out + 8);
        ASSERT_EQ(std::string(out, 8), Printf08X(static_cast<std::uint32_t>(v)));
    }
}

TEST(Hex8, AssignedOverALongerTextLeavesOnlyTheDigits) {
    std::string s = "a text much longer than eight characters";
    AssignHex8(s, 0xC0FFEE);
    EXPECT_EQ(s, "00C0FFEE");
    std::string empty;
    AssignHex8(empty, 0xA);
    EXPECT_EQ(empty, "0000000A");
}

}  // namespace
}  // namespace korvane
