// The Export Table page's rows and fields, decided from built images:
// ordinary directories, odd ones, hostile ones, and every limit on both
// sides of its edge.

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "image/image_file.h"
#include "model/exports/export_walk.h"
#include "pe/number_text.h"
#include "support/adopted_image.h"
#include "support/pe_builder.h"

namespace korvane::exports {
namespace {

using test::ExportSpec;
using test::PeBuilder;
using Row = std::array<std::string, kExportColumns>;

using OpenImage = test::AdoptedImage;

std::vector<Row> Rows(const ExportTable& t) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < t.rowCount(); ++i) rows.push_back(RowTexts(t, t.row(i)));
    return rows;
}

// A .text section the function RVAs point into, and the exports.
std::vector<std::uint8_t> Image(const ExportSpec& spec, std::optional<std::uint64_t> fileSize = {}) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    test::AddExports(pe, spec);
    if (fileSize) pe.fileSize(*fileSize);
    return pe.build();
}

struct TableCase {
    const char* what;
    ExportSpec spec;
    std::vector<Row> rows;
    std::string_view notice = {};
};

std::ostream& operator<<(std::ostream& os, const TableCase& c) { return os << c.what; }

class ExportRows : public ::testing::TestWithParam<TableCase> {};

TEST_P(ExportRows, AreTheAddressTableInOrdinalOrderWithTheirNamesAndForwarders) {
    const TableCase& c = GetParam();
    OpenImage open(Image(c.spec));
    const ExportTable t = BuildExportTable(open.model);
    ASSERT_TRUE(t.present());
    EXPECT_EQ(Rows(t), c.rows);
    EXPECT_EQ(t.leftOut(), c.notice);
    EXPECT_EQ(t.dllName(), c.spec.dllName);
}

ExportSpec Spec(std::vector<std::uint32_t> functions, std::vector<std::pair<std::string, std::uint16_t>> names,
                std::uint32_t base = 1) {
    ExportSpec s;
    s.functions = std::move(functions);
    s.names = std::move(names);
    s.base = base;
    return s;
}

ExportSpec WithForwarders(ExportSpec s, std::vector<std::pair<std::size_t, std::string>> forwarders) {
    s.forwarders = std::move(forwarders);
    return s;
}

ExportSpec With(ExportSpec s, void (*change)(ExportSpec&)) {
    change(s);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ExportRows,
    ::testing::Values(
        TableCase{"every function named",
                  Spec({0x1010, 0x1020, 0x1030}, {{"Alpha", 0}, {"Beta", 1}, {"Gamma", 2}}),
                  {{"1", "00001010", "Alpha", ""}, {"2", "00001020", "Beta", ""}, {"3", "00001030", "Gamma", ""}}},
        TableCase{"names listed alphabetically point at indexes out of order",
                  Spec({0x1010, 0x1020, 0x1030}, {{"A", 2}, {"B", 0}, {"C", 1}}, 10),
                  {{"10", "00001010", "B", ""}, {"11", "00001020", "C", ""}, {"12", "00001030", "A", ""}}},
        TableCase{
            "ordinals only", Spec({0x1010, 0x1020}, {}, 5), {{"5", "00001010", "", ""}, {"6", "00001020", "", ""}}},
        TableCase{"unused entries make no row; a name for one is not shown",
                  Spec({0, 0x1020, 0, 0x1040}, {{"Gone", 0}, {"Four", 3}}),
                  {{"2", "00001020", "", ""}, {"4", "00001040", "Four", ""}}},
        TableCase{"two names of one entry give two rows, in name-table order",
                  Spec({0x1010, 0x1020}, {{"Zed", 1}, {"Alias", 1}, {"First", 0}}),
                  {{"1", "00001010", "First", ""}, {"2", "00001020", "Zed", ""}, {"2", "00001020", "Alias", ""}}},
        TableCase{"a forwarder shows its string",
                  WithForwarders(Spec({0x1010, 0}, {{"HeapAlloc", 1}, {"Own", 0}}), {{1, "NTDLL.RtlAllocateHeap"}}),
                  {{"1", "00001010", "Own", ""}, {"2", "00006058", "HeapAlloc", "NTDLL.RtlAllocateHeap"}}},
        TableCase{"a forwarder by ordinal and one without a name",
                  WithForwarders(Spec({0, 0}, {}, 7), {{0, "KERNEL32.#12"}, {1, ""}}),
                  {{"7", "0000603C", "", "KERNEL32.#12"}, {"8", "0000604C", "", ""}}},
        TableCase{"an RVA just past the directory's range is no forwarder",
                  With(WithForwarders(Spec({0, 0x1010}, {}), {{0, "A.B"}}),
                       [](ExportSpec& s) { s.directorySize = 0x3C; }),  // ends at the "A.B" string's first byte
                  {{"1", "0000603C", "", ""}, {"2", "00001010", "", ""}}},
        TableCase{
            "the last byte of the range is a forwarder's",
            With(WithForwarders(Spec({0, 0x1010}, {}), {{0, "A.B"}}), [](ExportSpec& s) { s.directorySize = 0x3D; }),
            {{"1", "0000603C", "", "A.B"}, {"2", "00001010", "", ""}}},
        TableCase{"a name past NumberOfFunctions is orphaned, after the rest",
                  Spec({0x1010, 0x1020}, {{"Lost", 9}, {"Kept", 1}, {"Edge", 2}}, 100),
                  {{"100", "00001010", "", ""},
                   {"101", "00001020", "Kept", ""},
                   {"102", kOrphanedText.data(), "Edge", ""},
                   {"109", kOrphanedText.data(), "Lost", ""}}},
        TableCase{"a name pointing at 65535, the last index a 16-bit entry can name",
                  Spec({0x1010}, {{"Far", 0xFFFF}}, 1),
                  {{"1", "00001010", "", ""}, {"65536", "(orphaned)", "Far", ""}}},
        TableCase{"Base 0xFFFFFFFF gives ordinals past 32 bits, without wrapping",
                  Spec({0x1010, 0x1020}, {}, 0xFFFFFFFF),
                  {{"4294967295", "00001010", "", ""}, {"4294967296", "00001020", "", ""}}},
        TableCase{"an ordinal past 32 bits keeps a forwarder's text and an orphan apart from it",
                  WithForwarders(Spec({0, 0x1010}, {{"Lost", 5}}, 0xFFFFFFFF), {{0, "NTDLL.Fw"}}),
                  {{"4294967295", "0000604C", "", "NTDLL.Fw"},
                   {"4294967296", "00001010", "", ""},
                   {"4294967300", "(orphaned)", "Lost", ""}}},
        TableCase{
            "a name that does not translate, and bytes above 0x7F",
            With(Spec({0x1010, 0x1020}, {{"\xE9t\xE9", 0}, {"x", 1}}), [](ExportSpec& s) { s.dllName = "L\xE9.dll"; }),
            {{"1", "00001010", "\xE9t\xE9", ""}, {"2", "00001020", "x", ""}}}));

TEST(ExportRows, NameAndForwarderRvasThatDoNotTranslateSaySo) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    ExportSpec spec = WithForwarders(Spec({0, 0x1010}, {{"A", 1}, {"B", 0}}), {{0, "X.Y"}});
    const test::ExportLayout L = test::AddExports(pe, spec);
    pe.put32(L.sectionRaw + (L.namesRva - L.sectionVa), 0x00900000);      // "A": far above every section
    pe.put32(L.sectionRaw + (L.functionsRva - L.sectionVa), 0x0000FFF0);  // the forwarder: a hole
    pe.nt32(0x7C, 0x00900000);                                            // the range reaches both
    OpenImage open(pe.build());
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"1", "0000FFF0", "B", UnreadableForwarderText(0xFFF0)},
                                         {"2", "00001010", UnreadableNameText(0x00900000), ""}}));
}

// Two names of one forwarder entry show its text twice, found in the file
// or made, and each row counts it against the text limit: at the sum both
// rows are made, one byte less leaves the second out.
TEST(ExportBounds, AForwarderSharedByTwoNamesCountsForEachRow) {
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "in the file" : "made");
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
        const test::ExportLayout L =
            test::AddExports(pe, WithForwarders(Spec({0}, {{"A", 0}, {"B", 0}}), {{0, "K.F"}}));
        if (!readable) {
            pe.put32(L.sectionRaw + (L.functionsRva - L.sectionVa), 0x0000FFF0);  // a hole
            pe.nt32(0x7C, 0x10000);                                               // the range reaches it
        }
        OpenImage open(pe.build());
        const std::uint32_t rva = readable ? L.forwarderRvas[0] : 0xFFF0;
        const std::string forwarder = readable ? "K.F" : UnreadableForwarderText(0xFFF0);
        const std::size_t sum = 2 * (1 + forwarder.size());
        for (const std::size_t textBytes : {sum, sum - 1}) {
            Limits limits;
            limits.textBytes = textBytes;
            const ExportTable t = BuildExportTable(open.model, limits);
            std::vector<Row> rows = {{"1", Hex8(rva), "A", forwarder}, {"1", Hex8(rva), "B", forwarder}};
            if (textBytes < sum) rows.pop_back();
            EXPECT_EQ(Rows(t), rows);
            EXPECT_LE(t.textBytes(), textBytes);
            EXPECT_EQ(t.leftOut(), textBytes < sum ? kExportsLeftOutText : "");
        }
    }
}

TEST(ExportRows, NameIndexIsTheNamesPlaceInTheNameTable) {
    OpenImage open(Image(Spec({0x1010, 0x1020, 0x1030}, {{"C", 2}, {"A", 0}, {"B", 0}})));
    const ExportTable t = BuildExportTable(open.model);
    ASSERT_EQ(t.rowCount(), 4u);
    std::vector<std::uint32_t> indexes;
    for (std::size_t i = 0; i < t.rowCount(); ++i) indexes.push_back(t.row(i).nameIndex);
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{1, 2, Export::kNoName, 0}));
}

TEST(ExportDirectory, FieldsAreTheDirectorysInHex) {
    ExportSpec spec = Spec({0x1010}, {{"F", 0}}, 0x10);
    spec.characteristics = 0xDEADBEEF;
    spec.timeDateStamp = 0x5F5E0FF0;
    spec.majorVersion = 0xFFFF;
    spec.minorVersion = 2;
    OpenImage open(Image(spec));
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(DirectoryFieldTexts(t), (std::array<std::string, kDirectoryFields>{
                                          "DEADBEEF", "5F5E0FF0", "0000FFFF", "00000002", "00006034", "00000010",
                                          "00000001", "00000001", "00006028", "0000602C", "00006030"}));
    EXPECT_EQ(t.entry().rva, 0x6000u);
}

// Directories the page shows nothing of: empty fields, no rows.
TEST(ExportDirectory, AbsentWhenItsRvaIsZeroDoesNotTranslateOrRunsPastTheFile) {
    const auto absent = [](std::vector<std::uint8_t> bytes) {
        OpenImage open(std::move(bytes));
        const ExportTable t = BuildExportTable(open.model);
        return !t.present() && t.rowCount() == 0 && DirectoryFieldTexts(t) == std::array<std::string, 11>{} &&
               t.leftOut().empty();
    };
    const ExportSpec spec = Spec({0x1010}, {{"F", 0}});
    EXPECT_TRUE(absent(test::SampleImage())) << "no export directory";
    {
        PeBuilder pe;
        test::AddExports(pe, spec);
        pe.nt32(0x78, 0);
        EXPECT_TRUE(absent(pe.build())) << "RVA 0";
    }
    {
        PeBuilder pe;
        test::AddExports(pe, spec);
        pe.nt32(0x78, 0x9000);
        EXPECT_TRUE(absent(pe.build())) << "an RVA no section holds";
    }
    {
        PeBuilder pe;
        test::AddExports(pe, spec);
        pe.nt32(0x74, 0);
        EXPECT_TRUE(absent(pe.build())) << "no data directories";
    }
    {
        PeBuilder pe;
        test::AddExports(pe, spec);
        pe.nt32(0x74, 1);
        EXPECT_FALSE(absent(pe.build())) << "one data directory is enough";
    }
    // The 40 bytes of the directory, whole or one short.
    {
        PeBuilder pe;
        test::AddExports(pe, spec, 0x6000, 0x2000);
        pe.fileSize(0x2000 + 39);
        EXPECT_TRUE(absent(pe.build()));
        pe.fileSize(0x2000 + 40);
        EXPECT_FALSE(absent(pe.build()));
    }
}

// Tables the file holds only part of show that part and say the rest is missing.
TEST(ExportBounds, TablesCutByTheEndOfTheFileShowWhatIsThere) {
    const ExportSpec spec = Spec({0x1010, 0x1020, 0x1030}, {{"A", 0}, {"B", 1}, {"C", 2}});
    PeBuilder probe;
    const test::ExportLayout L = test::AddExports(probe, spec);
    const auto fileOf = [&](std::uint32_t rva) { return std::uint64_t{L.sectionRaw} + (rva - L.sectionVa); };
    {
        // Counts far above what the file holds: the address table ends at the file's end.
        ExportSpec huge = spec;
        huge.names.clear();
        huge.numberOfFunctions = kDefaultLimits.entries;            // all the entry limit allows
        huge.addressOfFunctions = L.sectionVa + L.sectionSize - 8;  // the last two entries of the section
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
        const test::ExportLayout H = test::AddExports(pe, huge);
        pe.put32(H.sectionRaw + H.sectionSize - 8, 0x1234);
        pe.fileSize(H.sectionRaw + H.sectionSize);
        OpenImage open(pe.build());
        const ExportTable t = BuildExportTable(open.model);
        EXPECT_EQ(Rows(t), (std::vector<Row>{{"1", "00001234", "", ""}}));
        EXPECT_EQ(t.leftOut(), kExportsCutText);
    }
    // The name table's last entry whole, or one byte short.
    const std::uint64_t namesEnd = fileOf(L.namesRva) + 12;
    for (const std::uint64_t size : {namesEnd, namesEnd - 1}) {
        ExportSpec s = spec;
        s.addressOfNames = L.sectionVa + L.sectionSize - 12;  // moved to the section's end, which the file cuts
        s.names = {{"A", 0}, {"B", 1}, {"C", 2}};
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
        const test::ExportLayout M = test::AddExports(pe, s);
        const std::uint64_t tableAt = M.sectionRaw + M.sectionSize - 12;
        for (int j = 0; j < 3; ++j) pe.put32(tableAt + 4 * j, M.nameRvas[static_cast<std::size_t>(j)]);
        pe.fileSize(tableAt + 12 - (size == namesEnd ? 0 : 1));
        OpenImage open(pe.build());
        const ExportTable t = BuildExportTable(open.model);
        if (size == namesEnd) {
            EXPECT_EQ(
                Rows(t),
                (std::vector<Row>{{"1", "00001010", "A", ""}, {"2", "00001020", "B", ""}, {"3", "00001030", "C", ""}}));
            EXPECT_EQ(t.leftOut(), "");
        } else {
            EXPECT_EQ(Rows(t), (std::vector<Row>{
                                   {"1", "00001010", "A", ""}, {"2", "00001020", "B", ""}, {"3", "00001030", "", ""}}));
            EXPECT_EQ(t.leftOut(), kExportsCutText);
        }
    }
}

TEST(ExportBounds, NamesAndForwardersWithoutAZeroEndAtTheEndOfTheFile) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    ExportSpec spec = WithForwarders(Spec({0x1010, 0}, {{"First", 0}, {"Tail", 1}}), {{1, "NTDLL.Last"}});
    const test::ExportLayout L = test::AddExports(pe, spec);
    // Cut the file inside the forwarder string, the last thing in the section.
    pe.fileSize(L.sectionRaw + (L.forwarderRvas[0] - L.sectionVa) + 5);
    OpenImage open(pe.build());
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(Rows(t),
              (std::vector<Row>{{"1", "00001010", "First", ""}, {"2", Hex8(L.forwarderRvas[0]), "Tail", "NTDLL"}}));
}

// Names are read where they lie: one running into the file's last byte, one
// whose RVA no section holds (its text made instead). Each counts against the
// text limit as it is shown, so the limit at their sum keeps every row and
// one byte less leaves the last out.
TEST(ExportBounds, ANameInTheFilesLastBytesAndAMadeTextEachCountAtTheTextLimit) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    ExportSpec spec = Spec({0x1010, 0x1020, 0x1030}, {{"First", 0}, {"Tail", 1}, {"Gone", 2}});
    const test::ExportLayout L = test::AddExports(pe, spec);
    const std::uint32_t tailVa = L.sectionVa + 0x1000, tailRaw = L.sectionRaw + 0x1000;
    pe.addSection({".tail", 0x200, tailVa, 0x200, tailRaw, 0});
    pe.putBytes(tailRaw + 0x200 - 4, {'T', 'a', 'i', 'l'});
    pe.put32(L.sectionRaw + (L.namesRva - L.sectionVa) + 4, tailVa + 0x200 - 4);
    pe.put32(L.sectionRaw + (L.namesRva - L.sectionVa) + 8, 0x00900000);
    pe.fileSize(tailRaw + 0x200);
    OpenImage open(pe.build());
    ASSERT_EQ(open.image.viewBase.size(), tailRaw + 0x200u);
    const std::string made = UnreadableNameText(0x00900000);
    const std::vector<Row> all = {
        {"1", "00001010", "First", ""}, {"2", "00001020", "Tail", ""}, {"3", "00001030", made, ""}};
    const std::size_t sum = 5 + 4 + made.size();
    for (const auto& [textBytes, rows] :
         {std::pair{sum, std::size_t{3}}, std::pair{sum - 1, std::size_t{2}}, std::pair{std::size_t{9}, std::size_t{2}},
          std::pair{std::size_t{8}, std::size_t{1}}}) {
        SCOPED_TRACE(textBytes);
        Limits limits;
        limits.textBytes = textBytes;
        const ExportTable t = BuildExportTable(open.model, limits);
        EXPECT_EQ(Rows(t), std::vector<Row>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rows)));
        EXPECT_EQ(t.textBytes(), rows == 3 ? sum : rows == 2 ? 9u : 5u);
        EXPECT_EQ(t.leftOut(), rows == 3 ? "" : kExportsLeftOutText);
        // The texts read in place sort as copies would.
        std::vector<std::uint32_t> order(t.rowCount());
        std::iota(order.begin(), order.end(), 0u);
        SortRows(t, order, SortColumn::Name, true);
        EXPECT_EQ(order, rows == 3   ? (std::vector<std::uint32_t>{1, 0, 2})
                         : rows == 2 ? (std::vector<std::uint32_t>{1, 0})
                                     : (std::vector<std::uint32_t>{0}));
    }
}

TEST(ExportBounds, AForwarderRangeOfTheWholeImageMakesEveryEntryAForwarder) {
    // The directory at RVA 0x100, its range to the top of the address space.
    PeBuilder pe;
    test::AddExports(pe, Spec({0x1010, 0x00FF0000}, {}), 0x100);
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    pe.putString(0x400 + 0x10, "K.F");
    pe.nt32(0x7C, 0xFFFFFFFF);
    OpenImage open(pe.build());
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"1", "00001010", "", "K.F"},
                                         {"2", "00FF0000", "", UnreadableForwarderText(0x00FF0000)}}));
}

// An address table read from the headers: the bytes there, no more.
TEST(ExportBounds, TablesOverlappingTheHeadersReadTheHeaderBytes) {
    PeBuilder pe;
    pe.addSection({"HDR", 0x400, 0, 0x400, 0, 0});  // maps RVA 0 to the start of the file
    ExportSpec spec = Spec({}, {});
    spec.numberOfFunctions = 16;
    spec.addressOfFunctions = 0;  // the DOS header
    test::AddExports(pe, spec);
    OpenImage open(pe.build());
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"1", "00005A4D", "", ""}, {"16", "00000080", "", ""}}));
}

// The limits, each at its edge and one past it.
TEST(ExportBounds, EachLimitLeavesExportsOutOnlyPastItsEdgeAndSaysSo) {
    OpenImage open(Image(Spec({0x1010, 0x1020, 0}, {{"AB", 0}, {"CD", 1}, {"EF", 1}})));
    const auto shape = [&](Limits limits) {
        const ExportTable t = BuildExportTable(open.model, limits);
        return std::make_pair(t.rowCount(), std::string(t.leftOut()));
    };
    using Shape = std::pair<std::size_t, std::string>;
    const std::string more(kExportsLeftOutText);
    EXPECT_EQ(shape({3, 3, 6, 3}), (Shape{3, ""}));
    EXPECT_EQ(shape({2, 3, 6, 3}), (Shape{2, more})) << "rows";
    EXPECT_EQ(shape({3, 2, 6, 3}), (Shape{2, more})) << "names: the third is not read";
    EXPECT_EQ(shape({3, 3, 5, 3}), (Shape{2, more})) << "text";
    EXPECT_EQ(shape({3, 3, 6, 2}), (Shape{3, more})) << "entries: the unused third is not looked at";
    EXPECT_EQ(shape({3, 3, 6, 1}), (Shape{1, more})) << "entries";
    EXPECT_EQ(shape({0, 3, 6, 3}), (Shape{0, more}));
}

ExportSpec OrdinalOnly(std::size_t functions) {
    ExportSpec s;
    s.functions.assign(functions, 0x1010);
    return s;
}

TEST(ExportBounds, ACountAboveTheEntryLimitIsLeftOutWithoutLookingAtItsEntries) {
    for (const std::uint32_t count :
         {static_cast<std::uint32_t>(kDefaultLimits.entries), static_cast<std::uint32_t>(kDefaultLimits.entries + 1)}) {
        ExportSpec spec = Spec({0x1010}, {{"A", 0}});
        spec.numberOfFunctions = count;
        OpenImage open(Image(spec));
        const ExportTable t = BuildExportTable(open.model);
        EXPECT_EQ(t.leftOut(), count > kDefaultLimits.entries ? kExportsLeftOutText : kExportsCutText);
        ASSERT_GE(t.rowCount(), 1u);
        EXPECT_EQ(RowTexts(t, t.row(0)), (Row{"1", "00001010", "A", ""}));
    }
}

TEST(ExportBounds, TheDefaultRowLimitShowsTwoMillionRowsAndNoMore) {
    for (const std::size_t n : {kDefaultLimits.rows, kDefaultLimits.rows + 1}) {
        OpenImage open(Image(OrdinalOnly(n)));
        const ExportTable t = BuildExportTable(open.model);
        EXPECT_EQ(t.rowCount(), kDefaultLimits.rows);
        EXPECT_EQ(t.leftOut(), n > kDefaultLimits.rows ? kExportsLeftOutText : "");
        EXPECT_EQ(RowTexts(t, t.row(t.rowCount() - 1))[0], "2000000");
    }
}

TEST(ExportBounds, NumberOfNamesAboveTheNameLimitIsLeftOutWithoutReadingIt) {
    ExportSpec spec = Spec({0x1010}, {{"A", 0}});
    spec.numberOfNames = 0xFFFFFFFF;
    OpenImage open(Image(spec));
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(t.leftOut(), kExportsLeftOutText);
    ASSERT_GE(t.rowCount(), 1u);
    EXPECT_EQ(RowTexts(t, t.row(0)), (Row{"1", "00001010", "A", ""}));
}

TEST(ExportBounds, ManyNamesSharingOneLongNameStopAtTheTextLimit) {
    // 100,000 names of one 1 MB string: 100 GB of text from a 2 MB file.
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    ExportSpec spec = Spec({0x1010}, {});
    spec.names.assign(100'000, {"x", 0});
    const test::ExportLayout L = test::AddExports(pe, spec);
    const std::uint32_t longAt = L.sectionVa + L.sectionSize;
    pe.addSection({".long", 1 << 20, longAt, 1 << 20, L.sectionRaw + L.sectionSize, 0});
    pe.putBytes(L.sectionRaw + L.sectionSize, std::vector<std::uint8_t>(1 << 20, 'N'));
    std::vector<std::uint8_t> table;
    for (int j = 0; j < 100'000; ++j)
        for (int k = 0; k < 4; ++k) table.push_back(static_cast<std::uint8_t>(longAt >> (8 * k)));
    pe.putBytes(L.sectionRaw + (L.namesRva - L.sectionVa), table);
    OpenImage open(pe.build());
    const ExportTable t = BuildExportTable(open.model);
    EXPECT_EQ(t.leftOut(), kExportsLeftOutText);
    EXPECT_EQ(t.rowCount(), kDefaultLimits.textBytes / (1 << 20));
    EXPECT_LE(t.textBytes(), kDefaultLimits.textBytes);
}

// 65536 indexes can be named; the one after is an ordinal only.
TEST(ExportBounds, TableOf65536And65537FunctionsNamedByEvery16BitIndex) {
    for (const std::size_t n : {std::size_t{0x10000}, std::size_t{0x10001}}) {
        ExportSpec spec = OrdinalOnly(n);
        for (std::size_t j = 0; j < n; ++j)
            spec.names.push_back({"F" + std::to_string(j), static_cast<std::uint16_t>(j & 0xFFFF)});
        OpenImage open(Image(spec));
        const ExportTable t = BuildExportTable(open.model);
        EXPECT_TRUE(t.leftOut().empty());
        if (n == 0x10000) {
            ASSERT_EQ(t.rowCount(), n);
            EXPECT_EQ(RowTexts(t, t.row(n - 1)), (Row{"65536", "00001010", "F65535", ""}));
        } else {
            // Index 0 has two names (0 and 65536); index 65536 none.
            ASSERT_EQ(t.rowCount(), n + 1);
            EXPECT_EQ(RowTexts(t, t.row(1)), (Row{"1", "00001010", "F65536", ""}));
            EXPECT_EQ(RowTexts(t, t.row(n)), (Row{"65537", "00001010", "", ""}));
        }
    }
}

std::vector<std::string> Column(const ExportTable& t, const std::vector<std::uint32_t>& order, std::size_t c) {
    std::vector<std::string> out;
    for (const std::uint32_t r : order) out.push_back(RowTexts(t, t.row(r))[c]);
    return out;
}

TEST(ExportSort, EachColumnSortsBothWaysAndStably) {
    ExportSpec spec = WithForwarders(
        Spec({0x3000, 0x1000, 0, 0x2000}, {{"b", 0}, {"a", 1}, {"abcdefghZ", 3}, {"abcdefghA", 0}, {"X", 9}}),
        {{2, "M.N"}});
    OpenImage open(Image(spec));
    const ExportTable t = BuildExportTable(open.model);
    using V = std::vector<std::string>;
    ASSERT_EQ(Column(
                  t,
                  [&] {
                      std::vector<std::uint32_t> o(t.rowCount());
                      std::iota(o.begin(), o.end(), 0u);
                      return o;
                  }(),
                  2),
              (V{"b", "abcdefghA", "a", "", "abcdefghZ", "X"}));
    std::vector<std::uint32_t> order(t.rowCount());
    std::iota(order.begin(), order.end(), 0u);

    SortRows(t, order, SortColumn::Name, false);
    EXPECT_EQ(Column(t, order, 2), (V{"", "X", "a", "abcdefghA", "abcdefghZ", "b"}));
    SortRows(t, order, SortColumn::Name, true);
    EXPECT_EQ(Column(t, order, 2), (V{"b", "abcdefghZ", "abcdefghA", "a", "X", ""}));
    // Ties keep the order they had: the two rows of ordinal 1 stay as the name sort left them.
    SortRows(t, order, SortColumn::Ordinal, false);
    EXPECT_EQ(Column(t, order, 0), (V{"1", "1", "2", "3", "4", "10"}));
    EXPECT_EQ(Column(t, order, 2), (V{"b", "abcdefghA", "a", "", "abcdefghZ", "X"}));
    SortRows(t, order, SortColumn::Ordinal, true);
    EXPECT_EQ(Column(t, order, 0), (V{"10", "4", "3", "2", "1", "1"}));
    SortRows(t, order, SortColumn::Rva, false);
    EXPECT_EQ(Column(t, order, 1), (V{"(orphaned)", "00001000", "00002000", "00003000", "00003000", "00006088"}));
    SortRows(t, order, SortColumn::Rva, true);
    EXPECT_EQ(Column(t, order, 1), (V{"00006088", "00003000", "00003000", "00002000", "00001000", "(orphaned)"}));
    SortRows(t, order, SortColumn::Forwarder, true);
    EXPECT_EQ(Column(t, order, 3), (V{"M.N", "", "", "", "", ""}));
    EXPECT_EQ(Column(t, order, 0), (V{"3", "1", "1", "4", "2", "10"})) << "the rest as the RVA sort left them";
}

// Sorts after a column's first go by what that one kept: a column without
// ties by its rows in order, one with a single tie by counting. Either
// gives what a stable sort of the order before gives; so does an order
// that does not hold every row.
TEST(ExportSort, LaterSortsOfAColumnWithAndWithoutTiesGiveAStableSort) {
    for (const std::string_view shape : {"no tie", "one tie", "one row without a name"}) {
        SCOPED_TRACE(shape);
        const bool oneTie = shape == "one tie", unnamed = shape == "one row without a name";
        // The name table in name order, as a linker writes it.
        ExportSpec spec = Spec({0x1050, 0x1040, 0x1030, 0x1020, 0x1010},
                               {{oneTie ? "c" : "a", 4}, {"b", 3}, {"c", 2}, {"d", 1}, {"e", 0}});
        if (oneTie) std::swap(spec.names[0], spec.names[1]);
        if (unnamed) spec.functions.push_back(0x1060);
        OpenImage open(Image(spec));
        const ExportTable t = BuildExportTable(open.model);
        const auto name = [&](std::uint32_t r) { return t.name(t.row(r)); };
        std::vector<std::uint32_t> order = {3, 1, 4, 0, 2};
        if (unnamed) order.insert(order.begin() + 2, 5);
        for (const bool descending : {false, true, false}) {
            std::vector<std::uint32_t> expected = order;
            std::stable_sort(expected.begin(), expected.end(),
                             [&](auto a, auto b) { return descending ? name(b) < name(a) : name(a) < name(b); });
            SortRows(t, order, SortColumn::Name, descending);
            EXPECT_EQ(order, expected);
            // The tied rows swap places, so the next sort must keep them as they are.
            if (oneTie)
                std::swap(*std::find(order.begin(), order.end(), 2u), *std::find(order.begin(), order.end(), 4u));
        }
        std::vector<std::uint32_t> some = {4, 2, 0};
        SortRows(t, some, SortColumn::Name, true);
        EXPECT_EQ(some, oneTie ? (std::vector<std::uint32_t>{0, 4, 2}) : (std::vector<std::uint32_t>{0, 2, 4}));
    }
}

// Rows already in name order (each named, no two alike) are their own name
// order; a tie, a name out of order or a row without a name, each in the
// very last row, sends the sort the long way. Each sorts stably.
TEST(ExportSort, RowsAlreadyInNameOrderAndTheirNearMissesSortStably) {
    for (const std::string_view last : {"e", "d", "0", "(none)"}) {
        SCOPED_TRACE(last);
        ExportSpec spec = Spec({0x1010, 0x1020, 0x1030, 0x1040, 0x1050}, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}});
        if (last != "(none)") spec.names.push_back({std::string(last), 4});
        OpenImage open(Image(spec));
        const ExportTable t = BuildExportTable(open.model);
        ASSERT_EQ(t.rowCount(), 5u);
        const auto name = [&](std::uint32_t r) { return t.name(t.row(r)); };
        std::vector<std::uint32_t> order = {3, 1, 4, 0, 2};
        for (const bool descending : {false, true, false}) {
            std::vector<std::uint32_t> expected = order;
            std::stable_sort(expected.begin(), expected.end(),
                             [&](auto a, auto b) { return descending ? name(b) < name(a) : name(a) < name(b); });
            SortRows(t, order, SortColumn::Name, descending);
            EXPECT_EQ(order, expected) << descending;
            SortRows(t, order, SortColumn::Ordinal, descending);
        }
    }
}

// Names are read where they lie, whatever their length: long ones are
// shown whole, and the rows between them stay as they are.
TEST(ExportRows, LongNamesAreShownWholeAndKeepEveryRow) {
    for (const std::size_t length : {49, 3000}) {
        SCOPED_TRACE(length);
        const std::string first(length, 'F'), second(length, 'S');
        ExportSpec spec = Spec({0x1010, 0x1020, 0x1030}, {{first, 0}, {second, 2}});
        OpenImage open(Image(spec));
        const ExportTable t = BuildExportTable(open.model);
        EXPECT_EQ(
            Rows(t),
            (std::vector<Row>{{"1", "00001010", first, ""}, {"2", "00001020", "", ""}, {"3", "00001030", second, ""}}));
    }
}

}  // namespace
}  // namespace korvane::exports

namespace korvane::exports {
namespace {

// Long lists sort by another road than short ones, and a name table in name
// order (as loaders need it) by a third: all give what a plain stable sort
// gives, either side of where the road changes.
// An order that is not every row once is sorted by keys each time: here the
// numbers' 33-bit keys at their ends (an ordinal past 32 bits, RVA
// 0xFFFFFFFF beside an orphan), with repeated rows that must keep their order.
TEST(ExportSort, APartOfTheRowsSortsStablyByNumbersAtTheEndsOfTheirRange) {
    OpenImage open(Image(Spec({0xFFFFFFFF, 0, 0x1010, 0x1010}, {{"Lost", 9}, {"B", 3}, {"A", 0}}, 0xFFFFFFFE)));
    const ExportTable t = BuildExportTable(open.model);
    ASSERT_EQ(t.rowCount(), 4u);
    const auto key = [&](SortColumn column, std::uint32_t r) {
        const Export& e = t.row(r);
        return column == SortColumn::Ordinal ? e.ordinal() : e.orphaned() ? 0 : std::uint64_t{e.rva} + 1;
    };
    for (const SortColumn column : {SortColumn::Ordinal, SortColumn::Rva})
        for (const bool descending : {false, true}) {
            std::vector<std::uint32_t> order = {3, 0, 2, 3, 1, 0}, expected = order;
            SortRows(t, order, column, descending);
            std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                return descending ? key(column, b) < key(column, a) : key(column, a) < key(column, b);
            });
            EXPECT_EQ(order, expected) << static_cast<int>(column) << descending;
        }
}

// Whether row `a` sorts before row `b` by the column, as the list shows them.
bool SortsBefore(const ExportTable& t, SortColumn column, std::uint32_t a, std::uint32_t b) {
    const Export &x = t.row(a), &y = t.row(b);
    const auto rva = [](const Export& e) { return e.orphaned() ? 0 : std::uint64_t{e.rva} + 1; };
    switch (column) {
    case SortColumn::Ordinal:
        return x.ordinal() < y.ordinal();
    case SortColumn::Rva:
        return rva(x) < rva(y);
    case SortColumn::Name:
        return t.name(x) < t.name(y);
    default:
        return t.forwarder(x) < t.forwarder(y);
    }
}

// An image whose export table, in a section of its own, holds thousands of
// entries; its name table sorted first when `inNameOrder`, as linkers write it.
std::vector<std::uint8_t> LongTableImage(test::ExportSpec spec, bool inNameOrder = false) {
    if (inNameOrder)
        std::stable_sort(spec.names.begin(), spec.names.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    test::PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    test::AddExports(pe, spec, 0x6000, 0x2000);
    return pe.build();
}

// Long lists sort by numbers 11 bits of the keys' range a pass: ranges on
// each side of one and of two passes' reach, and the whole 33-bit range (an
// orphan's "no RVA" beside RVA 0xFFFFFFFF), sort as a plain stable sort does,
// whole and in part (a repeated row), both ways.
TEST(ExportSort, LongListsSortByNumbersOverAnyRange) {
    for (const std::uint32_t span : {2047u, 2048u, (1u << 22) - 1, 1u << 22, 0xFFFFFFFEu}) {
        SCOPED_TRACE(span);
        test::ExportSpec spec;
        const std::uint32_t low = span == 0xFFFFFFFEu ? 1 : 0x1000;
        std::uint32_t x = 777;
        const auto next = [&x] { return x = x * 1103515245u + 12345u; };
        spec.functions = {low, low + span};
        while (spec.functions.size() < 5000) spec.functions.push_back(low + next() % (std::uint64_t{span} + 1));
        // Some names; in the whole range, one past the address table.
        for (std::uint16_t j = 0; j < 40; ++j)
            spec.names.push_back({"N" + std::to_string(j), static_cast<std::uint16_t>(j * 97)});
        const bool wholeRange = span == 0xFFFFFFFEu;
        if (wholeRange) spec.names.push_back({"Lost", 6000});
        const auto bytes = LongTableImage(spec);
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(image.valid());
        const ExportTable t = BuildExportTable(image);
        ASSERT_EQ(t.rowCount(), wholeRange ? 5001u : 5000u);
        const auto key = [&](SortColumn column, std::uint32_t r) {
            const Export& e = t.row(r);
            return column == SortColumn::Ordinal ? e.ordinal() : e.orphaned() ? 0 : std::uint64_t{e.rva} + 1;
        };
        std::vector<std::uint32_t> whole(t.rowCount());
        std::iota(whole.begin(), whole.end(), 0u);
        std::vector<std::uint32_t> part = whole;
        part.push_back(17);
        for (std::vector<std::uint32_t>* order : {&whole, &part}) {
            std::vector<std::uint32_t> expected = *order;
            for (const auto& [column, descending] :
                 {std::pair{SortColumn::Rva, false}, std::pair{SortColumn::Rva, true},
                  std::pair{SortColumn::Ordinal, true}, std::pair{SortColumn::Rva, false}}) {
                SortRows(t, *order, column, descending);
                std::stable_sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                    return descending ? key(column, b) < key(column, a) : key(column, a) < key(column, b);
                });
                ASSERT_EQ(*order, expected)
                    << (order == &part ? "part " : "whole ") << static_cast<int>(column) << descending;
            }
        }
    }
}

// The RVA and forwarder columns rank entries where entries have four rows
// each or more (a row fewer sorts the rows by keys), and sort rows when
// each has one: every road is taken here, with RVAs and forwarders shared
// by several entries.
TEST(ExportSort, LongListsSortAsAPlainStableSortDoes) {
    enum Shape { kAnyIndex, kInNameOrder, kOneNameAnEntry, kEachEntryNamed };
    struct Case {
        std::size_t functions, names;
        Shape shape;
    };
    for (const auto& [functions, n, shape] :
         {Case{4095, 4095, kAnyIndex}, Case{4096, 4096, kAnyIndex}, Case{5000, 5000, kAnyIndex},
          Case{5000, 5000, kInNameOrder}, Case{4095, 4095, kOneNameAnEntry}, Case{5000, 5000, kOneNameAnEntry},
          Case{1250, 4999, kEachEntryNamed}, Case{1250, 5000, kEachEntryNamed}}) {
        const bool inNameOrder = shape == kInNameOrder;
        SCOPED_TRACE(testing::Message() << functions << " entries, " << n << " names, shape " << shape);
        test::ExportSpec spec;
        std::uint32_t x = 12345;
        const auto next = [&x] { return x = x * 1103515245u + 12345u; };
        for (std::size_t i = 0; i < functions; ++i) spec.functions.push_back(0x1000 + (next() >> 20));
        // Names sharing long prefixes, some equal, some past eight bytes.
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t index = shape == kOneNameAnEntry   ? j
                                      : shape == kEachEntryNamed ? j * 7 % functions
                                                                 : next() % functions;
            spec.names.push_back({"Prefix" + std::to_string(next() % 50) + "_" + std::to_string(next() % 7),
                                  static_cast<std::uint16_t>(index)});
        }
        // Empty names tie with the rows that have none.
        for (std::size_t j = 0; j < n; j += 97) spec.names[j].first.clear();
        // Forwarders shared by several entries; an empty one ties with the rows that have none.
        for (std::size_t i = 0; i < functions; i += 13)
            spec.forwarders.push_back({i, i % 39 == 0 ? std::string() : "M.F" + std::to_string(next() % 9)});
        const auto bytes = LongTableImage(spec, inNameOrder);
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(image.valid());
        const ExportTable t = BuildExportTable(image);
        ASSERT_GE(t.rowCount(), n);
        if (shape == kEachEntryNamed) {
            ASSERT_EQ(t.rowCount(), n);
        }
        std::vector<std::uint32_t> order(t.rowCount()), expected(t.rowCount());
        std::iota(order.begin(), order.end(), 0u);
        expected = order;
        // Each sort starts from the order the one before left.
        for (const auto& [column, descending] :
             {std::pair{SortColumn::Rva, false}, std::pair{SortColumn::Name, true},
              std::pair{SortColumn::Ordinal, false}, std::pair{SortColumn::Name, false},
              std::pair{SortColumn::Ordinal, true}, std::pair{SortColumn::Forwarder, true},
              std::pair{SortColumn::Rva, true}, std::pair{SortColumn::Name, true},
              std::pair{SortColumn::Forwarder, false}, std::pair{SortColumn::Rva, false}}) {
            SCOPED_TRACE(testing::Message() << "column " << static_cast<int>(column) << (descending ? " down" : " up"));
            SortRows(t, order, column, descending);
            std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) {
                return descending ? SortsBefore(t, column, b, a) : SortsBefore(t, column, a, b);
            });
            EXPECT_EQ(order, expected);
        }
    }
}

// Random tables from under one name an entry to over four, with unused
// entries, orphans, empty and repeated names, RVAs over a small range or a
// huge one, shared and empty forwarders, the name table in name order or
// not: a long run of random clicks on the whole list, then on a part of it
// with a repeated row, sorts as a plain stable sort does.
TEST(ExportSort, RandomTablesSortAsAPlainStableSortDoes) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
        test::ExportSpec spec;
        const std::uint32_t functions = 1000 + below(2000), span = seed % 2 ? 0xFFF : 0x7FFFFFFF;
        for (std::uint32_t i = 0; i < functions; ++i) spec.functions.push_back(below(16) ? 0x1000 + below(span) : 0);
        for (std::uint32_t i = 0; i < functions; ++i)
            if (!below(10))
                spec.forwarders.push_back({i, below(5) ? "D.F" + std::to_string(below(30)) : std::string()});
        const std::uint32_t names = functions * seed * 3 / 4;
        for (std::uint32_t j = 0; j < names; ++j)
            spec.names.push_back({below(20)
                                      ? "N" + std::to_string(below(names / 2 + 1)) + (below(3) ? "" : "_long_tail")
                                      : std::string(),
                                  static_cast<std::uint16_t>(below(functions + 8))});
        const auto bytes = LongTableImage(spec, seed % 3 == 0);
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(image.valid());
        const ExportTable t = BuildExportTable(image);
        ASSERT_GT(t.rowCount(), functions / 2);
        std::vector<std::uint32_t> whole(t.rowCount());
        std::iota(whole.begin(), whole.end(), 0u);
        std::vector<std::uint32_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
        std::shuffle(part.begin(), part.end(), random);
        part.push_back(part.front());
        for (std::vector<std::uint32_t>* order : {&whole, &part}) {
            std::vector<std::uint32_t> expected = *order;
            for (int click = 0; click < 16; ++click) {
                const auto column = static_cast<SortColumn>(below(4));
                const bool descending = below(2) == 1;
                SortRows(t, *order, column, descending);
                std::stable_sort(expected.begin(), expected.end(), [&](auto a, auto b) {
                    return descending ? SortsBefore(t, column, b, a) : SortsBefore(t, column, a, b);
                });
                ASSERT_EQ(*order, expected) << (order == &part ? "part, " : "whole, ") << "click " << click;
            }
        }
    }
}

}  // namespace
}  // namespace korvane::exports

namespace korvane::exports {
namespace {

// A 64-bit image keeps its data directory 16 bytes further on; its exports
// read the same.
TEST(ExportRows, APe32PlusImageShowsTheSameRowsAndFields) {
    const auto build = [](test::PeBuilder pe) {
        pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
        test::ExportSpec spec;
        spec.functions = {0x1010, 0, 0x1030};
        spec.names = {{"Alpha", 0}, {"Gamma", 2}};
        spec.forwarders = {{1, "NTDLL.Fwd"}};
        test::AddExports(pe, spec);
        return pe.build();
    };
    std::vector<std::uint8_t> bytes32 = build(test::PeBuilder()), bytes64 = build(test::PeBuilder::Pe32Plus());
    const model::Image image32(ByteView(bytes32.data(), bytes32.size())),
        image64(ByteView(bytes64.data(), bytes64.size()));
    ASSERT_TRUE(image32.valid() && image64.valid());
    ASSERT_EQ(image64.layout(), pe::Layout::Pe32Plus);
    const ExportTable t32 = BuildExportTable(image32), t64 = BuildExportTable(image64);
    ASSERT_TRUE(t64.present());
    EXPECT_EQ(Rows(t64), Rows(t32));
    EXPECT_EQ(Rows(t64).size(), 3u);
    EXPECT_EQ(DirectoryFieldTexts(t64), DirectoryFieldTexts(t32));
}

}  // namespace
}  // namespace korvane::exports

namespace korvane::exports {
namespace {

// Two million names are read, and one more is not.
TEST(ExportBounds, TheDefaultNameLimitReadsTwoMillionNamesAndNoMore) {
    for (const std::size_t n : {kDefaultLimits.names, kDefaultLimits.names + 1}) {
        test::ExportSpec spec;
        spec.functions = {0x1010};
        spec.names.assign(n, {"x", 0});
        test::PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
        test::AddExports(pe, spec);
        const auto bytes = pe.build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        ASSERT_TRUE(image.valid());
        const ExportTable t = BuildExportTable(image);
        EXPECT_EQ(t.rowCount(), kDefaultLimits.names);
        EXPECT_EQ(t.leftOut(), n > kDefaultLimits.names ? kExportsLeftOutText : "");
        EXPECT_EQ(t.row(t.rowCount() - 1).nameIndex, kDefaultLimits.names - 1);
    }
}

}  // namespace
}  // namespace korvane::exports
