// korvane-dump's parts of the Directories page that show tables beyond the
// page's own fields: delay-load imports, base relocations, load config and
// exceptions, in text and JSON, at the edges each structure has.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dump/parts.h"
#include "model/load_config/load_config.h"
#include "support/dump_sample.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::PeBuilder;

// The text of part `key` alone, from its title on.
std::string PartText(const std::vector<std::uint8_t>& bytes, std::string_view key) {
    // The output opens with the File Info block, which a blank line ends; the two newlines found
    // are skipped with the + 2, so the text starts at the part's own title.
    test::TempDir dir;
    const std::string text = test::DumpOutput(dir.write("a.exe", bytes), false, dump::PartBit(key));
    return text.substr(text.find("\n\n") + 2);
}

// JSON output is an array with one document per file, so [0] is the image just written. The part's
// member is looked up under the part's own key, so this helper suits parts that write one member
// of that name, unlike "sections", which spreads over several.
nlohmann::json PartJson(const std::vector<std::uint8_t>& bytes, std::string_view key) {
    test::TempDir dir;
    return nlohmann::json::parse(
        test::DumpOutput(dir.write("a.exe", bytes), true, dump::PartBit(key)))[0][std::string(key)];
}

// --- base relocations --------------------------------------------------------

constexpr std::uint32_t kRelocVa = 0x5000, kRelocRaw = 0x1000;

// A ".reloc" section holding `words` (little-endian 16-bit), data directory 5 over `size` bytes of them.
std::vector<std::uint8_t> RelocImage(const std::vector<std::uint16_t>& words, std::optional<std::uint32_t> size = {},
                                     pe::Layout layout = pe::Layout::Pe32) {
    // The words go in by file offset while the data directory names them by RVA, so the .reloc
    // section has to map one to the other: RVA 0x5000 is file offset 0x1000, and a block at RVA
    // 0x500E is shown at 0x100E. Keep both constants in step with the section's row.
    PeBuilder pe(layout);
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".reloc", 0x1000, kRelocVa, 0x1000, kRelocRaw, 0x42000040});
    // A block's page RVA and SizeOfBlock are 32-bit, so each takes two words here, low half first;
    // an entry takes one.
    for (std::size_t i = 0; i < words.size(); ++i) pe.put16(kRelocRaw + 2 * i, words[i]);
    pe.dataDirectory(5, kRelocVa, size.value_or(static_cast<std::uint32_t>(2 * words.size())));
    return pe.build();
}

// SizeOfBlock counts the 8-byte header and two bytes an entry: 14 is three entries, 12 is two.
// Together they make the directory's 26 bytes, 0x1A, and the second block starts 14 bytes after
// the first.
TEST(DirectoryParts, RelocationsAreEachBlockWithItsCountsByTypeAndTheWholesCounts) {
    // Page 0x1000: two HIGHLOW and an ABSOLUTE pad; page 0x2000: a HIGHADJ and its parameter.
    const std::vector<std::uint16_t> words = {0x1000, 0, 14, 0, 0x3004, 0x3FF0, 0x0000,
                                              0x2000, 0, 12, 0, 0x4010, 0x1234};
    // An entry's top four bits are its type and the low twelve its offset in the page, so 0x3004
    // is a HIGHLOW. The word after a HIGHADJ is its parameter: 0x1234 counts among the 5 entries
    // but not as a type 1, which is why the second block has 2 entries and lists one type.
    EXPECT_EQ(PartText(RelocImage(words), "relocations"),
              "Base Relocations\n"
              "  VirtualAddress:      00005000\n"
              "  Size:                0000001A\n"
              "  Blocks:              2\n"
              "  Entries:             5\n"
              "  ABSOLUTE:            1\n"
              "  HIGHLOW:             2\n"
              "  HIGHADJ:             1\n"
              "  HIGHADJ parameters:  1\n"
              "  Block Table:\n"
              "    Page RVA  Size Of Block  Entries  File Offset  Types\n"
              "    00001000  0000000E       3        00001000     ABSOLUTE 1, HIGHLOW 2\n"
              "    00002000  0000000C       2        0000100E     HIGHADJ 1\n");
    const nlohmann::json j = PartJson(RelocImage(words), "relocations");
    EXPECT_TRUE(j["problem"].is_null());
    ASSERT_EQ(j["blocks"].size(), 2u);
    EXPECT_EQ(j["blocks"][1]["PageRVA"]["value"], 0x2000);
    EXPECT_EQ(j["blocks"][1]["FileOffset"]["value"], kRelocRaw + 14);
    EXPECT_EQ(j["blocks"][0]["Types"], "ABSOLUTE 1, HIGHLOW 2");
    EXPECT_EQ(j["HIGHADJ_PARAMETERS"]["value"], 1);
    EXPECT_TRUE(j["blocksEnd"].is_null());
}

// A SizeOfBlock of 8 is a block of no entries and the walk goes on; 7 cannot
// be stepped over and ends it, said after the blocks.
TEST(DirectoryParts, ABlockOfSizeEightIsEmptyAndOneOfSevenEndsTheBlocks) {
    for (const std::uint16_t size : {8, 7}) {
        SCOPED_TRACE(size);
        // With a size of 8 the next header starts at word 4, and its own size of 10 leaves room
        // for one entry, 0x3008.
        const std::vector<std::uint16_t> words = {0x1000, 0, size, 0, 0x2000, 0, 10, 0, 0x3008};
        // The directory covers all nine words, 18 bytes, for both sizes. With 7 there are still
        // bytes left when the walk stops, so the stop comes from the block's size and not from the
        // directory's end.
        const nlohmann::json j = PartJson(RelocImage(words, 8 + 10), "relocations");
        const std::string text = PartText(RelocImage(words, 8 + 10), "relocations");
        if (size == 8) {
            ASSERT_EQ(j["blocks"].size(), 2u);
            EXPECT_EQ(j["blocks"][0]["Entries"]["value"], 0);
            EXPECT_EQ(j["blocks"][0]["Types"], "");
            EXPECT_EQ(j["blocks"][1]["Types"], "HIGHLOW 1");
            EXPECT_TRUE(j["blocksEnd"].is_null());
        } else {
            ASSERT_EQ(j["blocks"].size(), 1u);
            EXPECT_EQ(j["blocksEnd"], "(more relocation blocks not read: a block's SizeOfBlock is below 8)");
            // Recorded, with no entries, and the notice on a line of its own in the types' column.
            EXPECT_EQ(j["blocks"][0]["SizeOfBlock"]["value"], 7);
            EXPECT_EQ(j["blocks"][0]["Entries"]["value"], 0);
            // 51 is where the Types column starts: an indent of 4, then headings of 8, 13, 7 and
            // 11 characters with two spaces after each. A change to a heading or an indent moves
            // this number.
            EXPECT_NE(text.find("\n" + std::string(51, ' ') + "(more relocation blocks not read"), std::string::npos)
                << text;
        }
    }
}

// No data directory is set here. The same state is a "problem" value in JSON and a State line in
// text, so both are checked.
TEST(DirectoryParts, AbsentRelocationsAreSaidSoInBothFormats) {
    PeBuilder pe;
    EXPECT_EQ(PartJson(pe.build(), "relocations")["problem"], "absent");
    EXPECT_NE(PartText(pe.build(), "relocations").find("  State:  absent\n"), std::string::npos);
}

// --- delay-load imports ------------------------------------------------------

TEST(DirectoryParts, DelayImportsAreEachDllsDescriptorAndItsFunctionsByNameOrOrdinal) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    // The second DLL imports nothing and must still be listed, so the DLL count is 2 while both
    // functions belong to the first. The returned layout tells where the builder put each table,
    // which spares the checks below fixed addresses.
    const test::DelayImportLayout l = test::AddDelayImports(
        pe, {{"USER32.dll", {test::ImportEntry::Name("MessageBoxA", 0x1BD), test::ImportEntry::Ordinal(16)}},
             {"empty.dll", {}}});
    const std::vector<std::uint8_t> bytes = pe.build();
    const nlohmann::json j = PartJson(bytes, "delayimports");
    EXPECT_TRUE(j["problem"].is_null());
    EXPECT_EQ(j["DLLs"]["value"], 2);
    EXPECT_EQ(j["Functions"]["value"], 2);
    ASSERT_EQ(j["dlls"].size(), 2u);
    const nlohmann::json& user32 = j["dlls"][0];
    EXPECT_EQ(user32["name"], "USER32.dll");
    EXPECT_EQ(user32["DllNameRVA"]["value"], l.name[0]);
    EXPECT_EQ(user32["ImportNameTableRVA"]["value"], l.nameTable[0]);
    EXPECT_EQ(user32["Attributes"]["flags"], nlohmann::json::array({"RVA_BASED"}));
    ASSERT_EQ(user32["functions"].size(), 2u);
    EXPECT_EQ(user32["functions"][0]["Name"], "MessageBoxA");
    EXPECT_EQ(user32["functions"][0]["Hint"]["value"], 0x1BD);
    // An import by name has a hint and a null ordinal; one by ordinal has the reverse, with the
    // number repeated as a string in Name. Its 32-bit table entry is the top bit plus the ordinal:
    // 0x80000000 + 16 is 0x80000010.
    EXPECT_TRUE(user32["functions"][0]["ordinal"].is_null());
    EXPECT_EQ(user32["functions"][1]["Name"], "16");
    EXPECT_EQ(user32["functions"][1]["ordinal"], 16);
    EXPECT_TRUE(user32["functions"][1]["Hint"]["value"].is_null());
    EXPECT_EQ(user32["functions"][1]["NameTableEntry"]["value"], 0x80000010u);
    EXPECT_EQ(j["dlls"][1]["functions"].size(), 0u);
    EXPECT_TRUE(j["leftOut"].is_null());

    const std::string text = PartText(bytes, "delayimports");
    EXPECT_NE(text.find("  USER32.dll\n    Attributes:                  00000001  RVA_BASED\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("      Name Table Entry  Hint      Name"), std::string::npos) << text;
    // The hint's cell stays blank for an ordinal, so the name still starts at column 34, under the
    // Name heading.
    EXPECT_NE(text.find("      80000010                    16"), std::string::npos) << text;
}

// --- load config -------------------------------------------------------------

// A 32-bit load config whose Size ends at SEHandlerTable or just after it.
std::vector<std::uint8_t> LoadConfigImage(std::uint32_t size) {
    PeBuilder pe;
    pe.addSection({".rdata", 0x2000, 0x4000, 0x2000, 0x1000, 0x40000040});
    // The size is written twice, as the structure's first field and as the data directory's size,
    // so the two agree on where the structure ends. RVA 0x4000 is file offset 0x1000.
    pe.put32(0x1000, size);
    const model::load_config::FieldPlace& cookie =
        model::load_config::PlaceOf(model::load_config::Field::SecurityCookie);
    pe.put32(0x1000 + cookie.offset32, 0x00403000);
    pe.dataDirectory(10, 0x4000, size);
    return pe.build();
}

TEST(DirectoryParts, LoadConfigShowsTheFieldsItsSizeCoversAndNoMore) {
    namespace lc = model::load_config;
    // A size equal to the field's offset ends just before the field. Four bytes more cover this
    // 32-bit field whole and nothing of SEHandlerCount, which follows it.
    const std::uint32_t seh = lc::PlaceOf(lc::Field::SEHandlerTable).offset32;
    const nlohmann::json before = PartJson(LoadConfigImage(seh), "loadconfig");
    EXPECT_EQ(before["SecurityCookie"]["value"], 0x00403000);
    // A field past the size has no member at all, not a null one, hence contains() and not a null
    // check.
    EXPECT_FALSE(before.contains("SEHandlerTable"));
    const nlohmann::json after = PartJson(LoadConfigImage(seh + 4), "loadconfig");
    EXPECT_TRUE(after.contains("SEHandlerTable"));
    EXPECT_FALSE(after.contains("SEHandlerCount"));
}

// --- exceptions --------------------------------------------------------------

std::vector<std::uint8_t> ExceptionsImage(const std::vector<std::uint32_t>& words, std::uint16_t machine = 0x8664) {
    PeBuilder pe = PeBuilder::Pe32Plus();
    // Offset 4 from the NT headers is past the signature, where Machine lies. It decides how the
    // words divide into entries: three words each for x64 (0x8664), two for ARM64 (0xAA64).
    pe.nt16(0x04, machine);
    pe.addSection({".pdata", 0x1000, 0x6000, 0x1000, 0x1000, 0x40000040});
    for (std::size_t i = 0; i < words.size(); ++i) pe.put32(0x1000 + 4 * i, words[i]);
    pe.dataDirectory(3, 0x6000, static_cast<std::uint32_t>(4 * words.size()));
    return pe.build();
}

TEST(DirectoryParts, ExceptionsAreTheCountAndBothEndsAndAnUnsortedTableIsSaidSo) {
    // Six words are two x64 entries of begin, end and unwind data. The first ends at 0x1010, where
    // the second begins: ranges that touch are in order.
    const nlohmann::json sorted =
        PartJson(ExceptionsImage({0x1000, 0x1010, 0x8000, 0x1010, 0x1050, 0x8010}), "exceptions");
    EXPECT_TRUE(sorted["problem"].is_null());
    EXPECT_EQ(sorted["Entries"]["value"], 2);
    EXPECT_EQ(sorted["FirstBeginAddress"]["value"], 0x1000);
    EXPECT_EQ(sorted["LastBeginAddress"]["value"], 0x1010);
    EXPECT_FALSE(sorted.contains("parts"));

    // The same functions the other way round. Entries are numbered from 0, so the one named is
    // entry 1, whose begin of 0x1000 is below 0x1010.
    const std::vector<std::uint8_t> unsorted = ExceptionsImage({0x1010, 0x1050, 0x8000, 0x1000, 0x1010, 0x8010});
    const nlohmann::json j = PartJson(unsorted, "exceptions");
    EXPECT_EQ(j["problem"], "unsorted");
    ASSERT_EQ(j["parts"].size(), 1u);
    EXPECT_EQ(j["parts"][0]["item"], "(unsorted: entry 1 does not begin after the one before it)");
    EXPECT_NE(PartText(unsorted, "exceptions").find("  State:  unsorted\n"), std::string::npos);
}

// ARM64 entries have no end: only their begins order them, and two of one
// begin are out of order, one a word above the other in order.
TEST(DirectoryParts, Arm64ExceptionsOfOneBeginAreUnsortedAndOfTheNextAreNot) {
    for (const std::uint32_t second : {0x1000u, 0x1004u}) {
        SCOPED_TRACE(second);
        const nlohmann::json j =
            PartJson(ExceptionsImage({0x1000, 0x00100001, second, 0x00100001}, 0xAA64), "exceptions");
        EXPECT_EQ(j["Format"], "ARM64");
        EXPECT_EQ(j["Entries"]["value"], 2);
        if (second == 0x1000) {
            EXPECT_EQ(j["problem"], "unsorted");
        } else {
            EXPECT_TRUE(j["problem"].is_null());
        }
    }
}

}  // namespace
}  // namespace korvane
