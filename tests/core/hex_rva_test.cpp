#include <gtest/gtest.h>

#include "converter/hex_rva.h"
#include "image/rva.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using converter::ConvertRvaText;
using converter::ParseHexRva;
using converter::ReadFieldText;

struct FieldCase {
    const char* what;
    std::string field;  // the field's whole text
    std::string read;   // what the converter reads of it ("Original RVA:")
    std::uint32_t rva;
    std::optional<std::string> offset;  // "Offset:", nothing when no section covers the RVA
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class ConvertField : public ::testing::TestWithParam<FieldCase> {
protected:
    // The example section, and one far above it so lower-case digits reach a real offset.
    static std::vector<std::uint8_t> Image() {
        // RVA 0x1234 lies 0x234 into .text, whose data starts at 0x400, which gives offset 0x634.
        // RVA 0x40100A lies 0xA into .data at 0xA00, which gives 0xA0A.
        return test::PeBuilder()
            .addSection({".text", 0x600, 0x1000, 0x600, 0x400, 0})
            .addSection({".data", 0x200, 0x401000, 0x200, 0xA00, 0})
            .build();
    }
};

TEST_P(ConvertField, ReadsParsesAndTranslatesLikeTheSectionTable) {
    const FieldCase& c = GetParam();
    const auto bytes = Image();
    const ByteView view(bytes.data(), bytes.size());
    const std::uint64_t tableAt = pe::SectionTableOffset(0x80, pe::Layout::Pe32);
    const SectionTable table(view, tableAt, 2);
    // Both lookups have the same signature, so ConvertRvaText can be given either and the same
    // expected offset holds for both.
    const auto walk = [&](std::uint32_t rva) { return RvaToOffset(view, tableAt, 2, rva); };
    const auto search = [&](std::uint32_t rva) { return table.rvaToOffset(rva); };

    const std::string read = ReadFieldText(c.field);
    EXPECT_EQ(read, c.read);
    // Parsing has no failure result: any text gives a number, and only the lookup can come back
    // empty.
    EXPECT_EQ(ParseHexRva(read), c.rva);
    EXPECT_EQ(ConvertRvaText(read, walk), c.offset);
    EXPECT_EQ(ConvertRvaText(read, search), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertField,
    ::testing::Values(
        FieldCase{"an unedited field", "00001234", "00001234", 0x1234, "00000634"},
        FieldCase{"lower-case digits", "0040100a", "0040100a", 0x0040100A, "00000A0A"},
        FieldCase{"upper-case digits", "0040100A", "0040100A", 0x0040100A, "00000A0A"},
        FieldCase{"every hex digit", "fEdCbA98", "fEdCbA98", 0xFEDCBA98, std::nullopt},
        FieldCase{"G is not rejected but counts 0", "0000123G", "0000123G", 0x1230, "00000630"},
        // G 0, Z 3, ':' 3, space 0, 0x8A A, 0xFF F, 0x7F 8, '/' F.
        FieldCase{"every code gives a digit", "GZ: \x8A\xFF\x7F/", "GZ: \x8A\xFF\x7F/", 0x0330AF8F, std::nullopt},
        FieldCase{"only eight characters are parsed", "0000123456", "0000123456", 0x1234, "00000634"},
        FieldCase{"nineteen characters are read whole", "0000123456789ABCDEF", "0000123456789ABCDEF", 0x1234,
                  "00000634"},
        FieldCase{"a longer text is cut to nineteen", "0000123456789ABCDEF0123", "0000123456789ABCDEF", 0x1234,
                  "00000634"},
        FieldCase{"a short text is the number it spells", "1234", "1234", 0x1234, "00000634"},
        FieldCase{"seven characters", "040100A", "040100A", 0x0040100A, "00000A0A"},
        FieldCase{"one character, below the section, wraps like any RVA", "1", "1", 0x1, "FFFFF401"},
        FieldCase{"the end of the last section is in no section", "00401200", "00401200", 0x00401200, std::nullopt},
        FieldCase{"the highest RVA", "FFFFFFFF", "FFFFFFFF", 0xFFFFFFFF, std::nullopt}));

}  // namespace
}  // namespace korvane
