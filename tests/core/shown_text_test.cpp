// Names as the views show them: every control byte and the backslash as its
// escape, on one line, the same as korvane-dump's text output writes them.

#include <gtest/gtest.h>

#include <string>

#include "dump/output.h"
#include "dump/text_printer.h"
#include "pe/shown_text.h"

namespace korvane {
namespace {

// Latin-1 characters as the text output writes them, in UTF-8.
std::string Utf8(std::string_view latin1) {
    std::string out;
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string Dumped(std::string_view bytes) {
    dump::TextBlock block;
    dump::AppendShown(block, bytes);
    return std::string(block.view());
}

TEST(ShownText, EscapesControlBytesAndTheBackslashAndNothingElse) {
    EXPECT_EQ(pe::ShownText("a\rb\nc\td"), "a\\x0Db\\x0Ac\\x09d");
    EXPECT_EQ(pe::ShownText(std::string("\0\x1F\x20\x7E\x7F\x9F\xA0\xFF", 8)),
              std::string("\\x00\\x1F ~\\x7F\\x9F\xA0\xFF"));
    EXPECT_EQ(pe::ShownText("C:\\x0A"), "C:\\x5Cx0A") << "an escape's own text cannot pass for the byte";
    EXPECT_EQ(pe::ShownText(""), "");
    EXPECT_TRUE(pe::ShownAsItIs("KERNEL32.dll"));
    EXPECT_FALSE(pe::ShownAsItIs("a\\b"));
}

// One scheme for both: every byte alone, and all of them in one text.
TEST(ShownText, IsWhatTheDumpsTextOutputWritesForEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // Followed by a letter: the text output shows the spaces that end a text as \x20, so that
        // no line ends in spaces, where a cell shows them as they are.
        EXPECT_EQ(Utf8(pe::ShownText(one)) + "x", Dumped(one + "x")) << "byte " << b;
        EXPECT_EQ(pe::ShownAsItIs(one), pe::ShownText(one) == one) << "byte " << b;
        all += one;
    }
    EXPECT_EQ(Utf8(pe::ShownText(all)), Dumped(all));
}

}  // namespace
}  // namespace korvane
