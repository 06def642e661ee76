// 64-bit (PE32+) images: read with their own layout everywhere the views,
// the converter and the exports look, and the edges of that layout.

#include <gtest/gtest.h>

#include <cctype>

#include "converter/hex_rva.h"
#include "export/section_export.h"
#include "image/image_file.h"
#include "model/headers/pe_info_texts.h"
#include "model/imports/import_walk.h"
#include "model/sections/section_rows.h"
#include "pe/imports.h"
#include "pe/number_text.h"
#include "support/image_session.h"

namespace korvane {
namespace {

using test::AddImports;
using test::DllSpec;
using test::ImportEntry;
using test::PeBuilder;
using Row = std::array<std::string, 4>;

// .text and .rdata, then the imports in ".idata" at RVA 0x3000, file offset 0x1000.
PeBuilder Sample64() {
    PeBuilder pe = PeBuilder::Pe32Plus();
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x100, 0x2000, 0x200, 0x600, 0x40000040});
    DllSpec user{"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)}};
    user.iat64 = std::vector<std::uint64_t>{0x00007FF812345678ull};
    AddImports(pe, {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 5), ImportEntry::Name("Sleep", 9)}}, user},
               0x3000, 0x1000);
    return pe;
}

class Pe32Plus : public ::testing::Test, public test::ImageSession {
protected:
    void open(const std::vector<std::uint8_t>& bytes) {
        bytes_ = bytes;
        // Closed before its file is written again: the lease on it would
        // keep the write waiting.
        if (image.imageOpen) CloseImage(image, model, ctx.views);
        openFile(dir.write("x64.exe", bytes));
        ASSERT_TRUE(image.imageOpen);
        ASSERT_EQ(image.layout(), pe::Layout::Pe32Plus);
        dialogs.messages.clear();
    }
    std::vector<std::uint8_t> bytes_;
};

TEST_F(Pe32Plus, EveryViewReadsTheSixtyFourBitLayout) {
    open(Sample64().build());
    EXPECT_TRUE(dialogs.messages.empty()) << "no note about the layout any more";

    // PE Info: ImageBase is the 64-bit field at 0x30, the other nine where PE32 has them.
    std::vector<std::string> texts;
    for (const auto& t : views::PeInfoTexts(image.nt)) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"8664-AMD64 (x64)", "00000003", "000000F0", "00000022", "00001000",
                                               "00001000", "00000200", "00005000", "00000400", "0000000140000000"}));

    // Section Headers: the table 264 bytes after e_lfanew.
    EXPECT_EQ(image.sectionTableOffset(), 0x80u + 264);
    std::vector<views::SectionRow> rows;
    for (const pe::SectionHeader& h : model.sections()) rows.push_back(views::FormatSectionRow(h));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (views::SectionRow{".text", "00001A1C", "00001000", "00000200", "00000400", "60000020"}));
    EXPECT_EQ(rows[2][0], ".idata");

    // Import Table: the directory from the PE32+ data directory, 64-bit entries.
    const imports::ImportTree tree = imports::BuildImportTree(model);
    EXPECT_EQ(model.nt().importDirectoryRva(), 0x3000u);
    ASSERT_EQ(tree.dllCount(), 2u);
    EXPECT_EQ(tree.dllText(1), "USER32.dll");
    EXPECT_EQ(tree.functionText(1, 0), "16");
    EXPECT_EQ(tree.functionText(1, 1), "MessageBoxA");

    // The thunk window: both table columns as sixteen digits.
    const imports::DescriptorPanel panel = imports::ShowImportDescriptor(model, "USER32.dll");
    ASSERT_TRUE(panel.found);
    const std::string nameEntry = panel.rows.at(0)[0];
    EXPECT_EQ(nameEntry.size(), 16u);
    EXPECT_EQ(panel.rows, (std::vector<Row>{{nameEntry, "000001BD", "MessageBoxA", "00007FF812345678"},
                                            {"8000000000000010", "", "16", ""}}));
    EXPECT_EQ(panel.values[0].address, 0x00007FF812345678ull);
    EXPECT_EQ(panel.values[1].entry, 0x8000000000000010ull);

    // The converter translates through the same table.
    EXPECT_EQ(converter::OffsetFieldText(panel.fields[4], [&](std::uint32_t rva) { return image.rvaToOffset(rva); }),
              Hex8(0x1000 + panel.descriptor.firstThunk - 0x3000));

    // The exports: the section dump's bytes and the split's header area.
    const auto slice = [this](std::size_t at, std::size_t size) {
        return std::vector<std::uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                                         bytes_.begin() + static_cast<std::ptrdiff_t>(at + size));
    };
    exporting::SectionExport exporter{image, dialog, dialogs};
    dialogs.choose(dir.file("rdata.bin"), 4);
    exporter.dumpSection(1);
    EXPECT_EQ(test::ReadFileBytes(dir.file("rdata.bin")), slice(0x600, 0x200));
    exporter.splitFileInSections();
    EXPECT_EQ(test::ReadFileBytes(dir.file(".PE-header")), slice(0, 0x400)) << "up to the first section's data";
    EXPECT_EQ(test::ReadFileBytes(dir.file("section1.bin")), slice(0x400, 0x200));
    const auto idata = exporting::SectionRawRange(image, 2);
    ASSERT_TRUE(idata.has_value());
    EXPECT_EQ(idata->offset, 0x1000u);
    EXPECT_EQ(test::ReadFileBytes(dir.file("section3.bin")), slice(idata->offset, idata->size));
}

TEST_F(Pe32Plus, TheSectionTableStaysAFixedDistanceAfterTheNtHeadersWhateverSizeOfOptionalHeaderSays) {
    for (const std::uint16_t size : {0xE0, 0xEF, 0xF0, 0xF1, 0x200}) {
        open(Sample64().nt16(pe::kSizeOfOptionalHeader, size).build());
        EXPECT_EQ(views::PeInfoTexts(image.nt)[2].text, Hex8(size));
        EXPECT_EQ(exporting::SectionRawRange(image, 1)->offset, 0x600u) << size;
    }
}

TEST_F(Pe32Plus, TheImportEntryIsUsedWhateverNumberOfRvaAndSizesSays) {
    for (const std::uint32_t count : {0u, 1u, 2u, 16u, 0xFFFFFFFFu}) {
        open(Sample64().nt32(0x84, count).build());
        EXPECT_EQ(image.nt.optional.numberOfRvaAndSizes, count);
        EXPECT_EQ(imports::BuildImportTree(model).dllCount(), 2u) << count;
    }
}

TEST_F(Pe32Plus, AnImageBaseAboveFourGigabytesShowsAllSixteenDigits) {
    for (const std::uint64_t base : {0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFFFFFFFFull, 0ull}) {
        open(Sample64().imageBase(base).build());
        EXPECT_EQ(image.nt.optional.imageBase, base);
        EXPECT_EQ(views::PeInfoTexts(image.nt)[9].text, Hex16(base));
    }
}

// What each 64-bit lookup entry stands for, as the tree and the thunk rows show it.
struct EntryCase {
    const char* what;
    std::uint64_t entry;
    const char* item;  // the function item; "@" for the name of the hint/name entry at 0x3800
};

class Pe32PlusEntries : public Pe32Plus, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(Pe32PlusEntries, AreOrdinalsNamesOrUnreadable) {
    PeBuilder pe = Sample64();
    pe.put16(0x1800, 7).putString(0x1802, "Named");  // a hint/name entry at RVA 0x3800
    pe.addSection({".more", 0x1000, 0x3800, 0x200, 0x1800, 0});
    AddImports(pe, {{"X.dll", {ImportEntry::Raw(GetParam().entry)}}}, 0x5000, 0x2000);
    open(pe.build());
    const std::string expected = std::string(GetParam().item) == "@" ? "Named" : GetParam().item;
    const imports::ImportTree tree = imports::BuildImportTree(model);
    ASSERT_EQ(tree.dllCount(), 1u);
    EXPECT_EQ(tree.functionText(0, 0), expected) << GetParam().what;
    const auto panel = imports::ShowImportDescriptor(model, "X.dll");
    ASSERT_EQ(panel.rows.size(), 1u);
    EXPECT_EQ(panel.rows[0][0], Hex16(GetParam().entry));
    EXPECT_EQ(panel.rows[0][2], expected);
    const pe::ThunkEntry e = pe::ClassifyThunk(GetParam().entry, pe::Layout::Pe32Plus);
    EXPECT_EQ(panel.rows[0][1].empty(), e.kind != pe::ThunkKind::ByName || expected != "Named");
}

const std::string kUnreadable = "(name unreadable: RVA ";

INSTANTIATE_TEST_SUITE_P(
    Edges, Pe32PlusEntries,
    ::testing::Values(EntryCase{"bit 63 alone: ordinal", 0x8000000000000010ull, "16"},
                      EntryCase{"the largest ordinal", 0x800000000000FFFFull, "65535"},
                      EntryCase{"bit 63 and bit 16: neither ordinal nor name", 0x8000000000010010ull,
                                "(name unreadable: RVA 8000000000010010)"},
                      EntryCase{"bit 63 and bit 62", 0xC000000000000010ull, "(name unreadable: RVA C000000000000010)"},
                      EntryCase{"upper half zero: the name at the low 32 bits", 0x0000000000003800ull, "@"},
                      EntryCase{"bit 31 is a plain RVA bit in a 64-bit entry", 0x0000000080000010ull,
                                "(name unreadable: RVA 0000000080000010)"},
                      EntryCase{"bit 32 set: unreadable", 0x0000000100003800ull,
                                "(name unreadable: RVA 0000000100003800)"}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

// Tiny images: NT headers that the file cuts short read as zeros past its end.
struct CutCase {
    const char* what;
    pe::Layout layout;
    std::uint32_t bytesAfterLfanew;
    bool opens;
};

class CutHeaders : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutHeaders, OpenWhenTheSignatureIsWhole) {
    const CutCase& c = GetParam();
    PeBuilder pe(c.layout);
    pe.dataDirectory(15, 0x11223344, 0x55667788);  // the last bytes of either layout's headers
    const std::vector<std::uint8_t> bytes = pe.fileSize(0x80 + c.bytesAfterLfanew).build();
    LoadedImage image;
    const LoadResult r = AdoptImageBytes(image, ByteView(bytes.data(), bytes.size()));
    EXPECT_EQ(static_cast<bool>(r), c.opens) << c.what;
    if (!c.opens) {
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->kind, pe::OpenErrorKind::NtHeadersPastEnd);
        return;
    }
    EXPECT_EQ(image.layout(), c.bytesAfterLfanew > 0x19 ? c.layout : pe::Layout::Pe32);
    const std::uint32_t whole = pe::Traits(c.layout).ntHeadersSize;
    const std::uint32_t expectedSize = c.bytesAfterLfanew >= whole       ? 0x55667788u
                                       : c.bytesAfterLfanew == whole - 1 ? 0x00667788u
                                                                         : 0u;
    EXPECT_EQ(image.nt.dataDirectories[15].size, expectedSize) << c.what;
    EXPECT_EQ(image.sections.readableHeaders(), 0u) << "the section table still stops at the end of the file";
}

INSTANTIATE_TEST_SUITE_P(Edges, CutHeaders,
                         ::testing::Values(CutCase{"PE32 whole", pe::Layout::Pe32, 248, true},
                                           CutCase{"PE32 one byte short", pe::Layout::Pe32, 247, true},
                                           CutCase{"PE32+ whole", pe::Layout::Pe32Plus, 264, true},
                                           CutCase{"PE32+ one byte short", pe::Layout::Pe32Plus, 263, true},
                                           CutCase{"PE32+ cut inside the PE32 size", pe::Layout::Pe32Plus, 200, true},
                                           CutCase{"ends before Magic's second byte: read as PE32",
                                                   pe::Layout::Pe32Plus, 0x19, true},
                                           CutCase{"the signature alone", pe::Layout::Pe32, 4, true},
                                           CutCase{"the signature cut", pe::Layout::Pe32, 3, false},
                                           CutCase{"nothing at e_lfanew", pe::Layout::Pe32, 0, false}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace korvane
