#include <gtest/gtest.h>

#include "model/image.h"
#include "model/sections/section_rows.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::PeBuilder;
using views::SectionRow;

using HeaderBytes = std::array<std::uint8_t, pe::kSectionHeaderSize>;

void Put32(HeaderBytes& h, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A header with these 8 name bytes and fields; the four fields that are never
// shown hold noise so that a wrong offset shows up.
HeaderBytes Header(const std::string& name8, std::uint32_t virtualSize, std::uint32_t virtualAddress,
                   std::uint32_t rawSize, std::uint32_t rawOffset, std::uint32_t characteristics) {
    HeaderBytes h{};
    for (std::size_t i = 0; i < 8 && i < name8.size(); ++i) h[i] = static_cast<std::uint8_t>(name8[i]);
    Put32(h, 0x08, virtualSize);
    Put32(h, 0x0C, virtualAddress);
    Put32(h, 0x10, rawSize);
    Put32(h, 0x14, rawOffset);
    for (std::size_t i = 0x18; i < 0x24; ++i) h[i] = 0xEE;
    Put32(h, 0x24, characteristics);
    return h;
}

SectionRow FormatSectionRow(const HeaderBytes& header) {
    return views::FormatSectionRow(pe::DecodeSectionHeader(header.data()));
}

// The section list's rows of a PE32 image's table, read from its bytes as the model reads them.
std::vector<SectionRow> ReadSectionRows(const std::vector<std::uint8_t>& bytes, std::uint32_t e_lfanew,
                                        std::uint16_t numberOfSections) {
    std::vector<SectionRow> rows;
    for (const pe::SectionHeader& h :
         model::ReadSectionHeaders(ByteView(bytes.data(), bytes.size()),
                                   pe::SectionTableOffset(e_lfanew, pe::Layout::Pe32), numberOfSections))
        rows.push_back(views::FormatSectionRow(h));
    return rows;
}

struct RowCase {
    const char* what;
    HeaderBytes header;
    SectionRow row;
};

class SectionRowFormat : public ::testing::TestWithParam<RowCase> {};

TEST_P(SectionRowFormat, ShowsTheNameAndFiveEightDigitValues) {
    EXPECT_EQ(FormatSectionRow(GetParam().header), GetParam().row);
}

const std::string kZeros(8, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, SectionRowFormat,
    ::testing::Values(RowCase{"ordinary",
                              Header(std::string(".text\0\0\0", 8), 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020),
                              {".text", "00001A1C", "00001000", "00000200", "00000400", "60000020"}},
                      // All eight bytes used: no zero ends it, and the VirtualSize bytes that
                      // follow (non-zero here) must not run into the name.
                      RowCase{"all eight",
                              Header("ABCDEFGH", 0x41424344, 0, 0, 0, 0),
                              {"ABCDEFGH", "41424344", "00000000", "00000000", "00000000", "00000000"}},
                      RowCase{"short",
                              Header(std::string(".rsrc\0\0\0", 8), 0, 0, 0, 0, 0xC0000040),
                              {".rsrc", "00000000", "00000000", "00000000", "00000000", "C0000040"}},
                      RowCase{"zero in the middle",
                              Header(std::string("ab\0cdefg", 8), 1, 2, 3, 4, 5),
                              {"ab", "00000001", "00000002", "00000003", "00000004", "00000005"}},
                      RowCase{"empty name",
                              Header(kZeros, 0xFFFFFFFF, 0x80000000, 0xABCDEF01, 0x0000000A, 0xFEDCBA98),
                              {"", "FFFFFFFF", "80000000", "ABCDEF01", "0000000A", "FEDCBA98"}},
                      // Each 8-bit byte is one character, kept as it is.
                      RowCase{"high bytes",
                              Header(std::string("\xE9t\xFF\x01\0\0\0\0", 8), 0, 0, 0, 0, 0),
                              {std::string("\xE9t\xFF\x01", 4), "00000000", "00000000", "00000000", "00000000",
                               "00000000"}}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& c : n)
            if (c == ' ') c = '_';
        return n;
    });

class SectionRowsFromBytes : public ::testing::Test {
protected:
    std::vector<SectionRow> rowsOf(const PeBuilder& pe, std::uint16_t numberOfSections) {
        return ReadSectionRows(pe.build(), pe.e_lfanew(), numberOfSections);
    }
    static std::vector<std::string> Names(const std::vector<SectionRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r[0]);
        return out;
    }
};

PeBuilder ThreeSections() {
    PeBuilder pe;
    pe.lfanew(0x83);  // unaligned on purpose
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x100, 0x2000, 0x200, 0x600, 0x40000040});
    pe.addSection({".data", 0x80, 0x4000, 0x200, 0x800, 0xC0000040});
    return pe;
}

TEST_F(SectionRowsFromBytes, GiveOneRowPerHeaderInTableOrder) {
    const auto rows = rowsOf(ThreeSections(), 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (SectionRow{".text", "00001A1C", "00001000", "00000200", "00000400", "60000020"}));
    EXPECT_EQ(rows[1], (SectionRow{".rdata", "00000100", "00002000", "00000200", "00000600", "40000040"}));
    EXPECT_EQ(rows[2], (SectionRow{".data", "00000080", "00004000", "00000200", "00000800", "C0000040"}));
}

TEST_F(SectionRowsFromBytes, GiveNoRowsForZeroSectionsAndOnlyTheCountedOnes) {
    EXPECT_TRUE(rowsOf(ThreeSections(), 0).empty());
    EXPECT_EQ(Names(rowsOf(ThreeSections(), 2)), (std::vector<std::string>{".text", ".rdata"}));
}

TEST_F(SectionRowsFromBytes, AreReadAt248AfterTheNtHeadersWhateverTheOptionalHeaderSizeSays) {
    PeBuilder pe = ThreeSections();
    pe.nt16(0x14, 0x10);
    EXPECT_EQ(Names(rowsOf(pe, 3)), (std::vector<std::string>{".text", ".rdata", ".data"}));
}

// The table runs off the end of the file: every header wholly inside it is
// shown, and the list stops there.
TEST_F(SectionRowsFromBytes, StopAtTheFirstHeaderThatIsNotWhollyInTheFile) {
    const std::uint64_t table = 0x83 + 248;
    struct Cut {
        std::uint64_t fileSize;
        std::size_t rows;
    };
    for (const Cut& cut : {Cut{table + 3 * 40, 3}, Cut{table + 3 * 40 - 1, 2}, Cut{table + 2 * 40 + 8, 2},
                           Cut{table + 40, 1}, Cut{table + 39, 0}, Cut{table, 0}, Cut{table - 100, 0}}) {
        PeBuilder pe = ThreeSections();
        pe.fileSize(cut.fileSize);
        const auto rows = rowsOf(pe, 3);
        EXPECT_EQ(rows.size(), cut.rows) << "file of " << cut.fileSize << " bytes";
    }
}

TEST_F(SectionRowsFromBytes, ShowHeadersBeyondTheRealTableWhenTheCountSaysSoAndTheFileHoldsThem) {
    PeBuilder pe = ThreeSections();
    const auto rows = rowsOf(pe, 5);  // the file goes on well past headers 3 and 4
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3], (SectionRow{"", "00000000", "00000000", "00000000", "00000000", "00000000"}));
}

TEST_F(SectionRowsFromBytes, FillTheLargestTableThereIsWithEveryRow) {
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 65535; ++i) pe.addSection({"s" + std::to_string(i), i, i * 0x10, 0, 0, ~i});
    const auto rows = rowsOf(pe, 65535);
    ASSERT_EQ(rows.size(), 65535u);
    EXPECT_EQ(rows[0], (SectionRow{"s0", "00000000", "00000000", "00000000", "00000000", "FFFFFFFF"}));
    EXPECT_EQ(rows[65534], (SectionRow{"s65534", "0000FFFE", "000FFFE0", "00000000", "00000000", "FFFF0001"}));
}

TEST_F(SectionRowsFromBytes, GiveNothingFromNoBytes) { EXPECT_TRUE(ReadSectionRows({}, 0x80, 3).empty()); }

}  // namespace
}  // namespace korvane
