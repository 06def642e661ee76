// korvane-dump's resources part: in the default output after the exports,
// its texts (UTF-8 from the file's UTF-16) written as UTF-8 in both formats,
// escaped in the text as the other names are, and the same from the fast
// and the cell-by-cell printers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "dump/parts.h"
#include "model/directories/directory_nodes.h"
#include "support/dump_run.h"
#include "support/dump_sample.h"
#include "support/generic_printer.h"
#include "support/resource_builder.h"
#include "support/shell_run.h"

namespace korvane {
namespace {

using test::AddResources;
using test::PeBuilder;
using test::ResKey;
using test::Utf16;

// UTF-16LE of code units.
std::vector<std::uint8_t> Units(std::initializer_list<std::uint16_t> units) {
    std::vector<std::uint8_t> out;
    for (const std::uint16_t u : units) out.push_back(static_cast<std::uint8_t>(u)), out.push_back(u >> 8);
    return out;
}

// A string table block whose string 1 is `text`.
std::vector<std::uint8_t> StringBlock(const std::vector<std::uint8_t>& text) {
    std::vector<std::uint8_t> block;
    for (int i = 0; i < 16; ++i) {
        const std::size_t units = i == 1 ? text.size() / 2 : 0;
        block.push_back(static_cast<std::uint8_t>(units));
        block.push_back(0);
        if (i == 1) block.insert(block.end(), text.begin(), text.end());
    }
    return block;
}

// An icon group named "NAMEX" of type 14, and string 17 of block 2: the
// name's ASCII is overwritten in the file afterwards with `name` (five units).
std::vector<std::uint8_t> ResourceImage(const std::vector<std::uint8_t>& name, const std::vector<std::uint8_t>& text) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    AddResources(pe,
                 {{ResKey::Id(6), ResKey::Id(2), 0x409, StringBlock(text)},
                  {ResKey::Id(0x100), ResKey::Name("NAMEX"), 0x409, {1, 2, 3, 4}}},
                 0x3000, 0x800);
    std::vector<std::uint8_t> bytes = pe.build();
    const std::vector<std::uint8_t> ascii = Utf16("NAMEX", false);
    const auto at = std::search(bytes.begin(), bytes.end(), ascii.begin(), ascii.end());
    EXPECT_NE(at, bytes.end());
    std::copy(name.begin(), name.end(), at);
    return bytes;
}

TEST(DumpResources, TextsAreWrittenAsTheUtf8TheyAreEscapedInTheTextAsIsInJson) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> utf16;  // five units
        std::string text;                 // as the text format shows it
        std::string json;                 // as the JSON string holds it
    } cases[] = {
        {"plain ASCII", Units({'N', 'a', 'm', 'e', 'X'}), "NameX", "NameX"},
        {"Latin-1 letters and a CJK one", Units({'c', 0xE9, 0x4E2D, 'x', 'y'}), "c\xC3\xA9\xE4\xB8\xADxy",
         "c\xC3\xA9\xE4\xB8\xADxy"},
        {"a backslash, a tab and DEL", Units({'a', '\\', '\t', 0x7F, 'b'}), "a\\x5C\\x09\\x7Fb",
         "a\\\t\x7F"
         "b"},
        {"a C1 control", Units({'x', 0x85, 'y', 'z', 'w'}), "x\\xC2\\x85yzw", "x\xC2\x85yzw"},
        {"spaces at the end, one inside", Units({'a', ' ', 'b', ' ', ' '}), "a b\\x20\\x20", "a b  "},
        {"an unpaired surrogate", Units({'a', 0xD800, 'b', 'c', 'd'}),
         "a\xEF\xBF\xBD"
         "bcd",
         "a\xEF\xBF\xBD"
         "bcd"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("r.exe", ResourceImage(c.utf16, c.utf16));
        const unsigned bit = dump::PartBit("resources");
        const std::string text = test::DumpOutput(path, false, bit);
        EXPECT_NE(text.find("\n  256\n    " + c.text + "\n      1033\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n        17: " + c.text + "\n"), std::string::npos) << text;
        for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            EXPECT_TRUE(nl == from || text[nl - 1] != ' ')
                << "no line ends in spaces: " << text.substr(from, nl - from);

        const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, bit));
        const nlohmann::json& types = doc[0]["resources"]["types"];
        ASSERT_EQ(types.size(), 2u);
        EXPECT_EQ(types[1]["entries"][0]["name"], c.json);
        EXPECT_EQ(types[0]["entries"][0]["entries"][0]["strings"][0]["text"], c.json);
        EXPECT_EQ(types[0]["entries"][0]["entries"][0]["strings"][0]["id"], 17);

        // The cell-by-cell printers write the same.
        for (const bool json : {false, true})
            EXPECT_EQ(test::PrintedBy({path}, json, false), test::PrintedBy({path}, json, true));
    }
}

TEST(DumpResources, TheDefaultOutputHasTheResourcesBetweenTheExportsAndTheDirectories) {
    test::TempDir dir;
    const std::string path = dir.write("r.exe", ResourceImage(Units({'N', 'a', 'm', 'e', 'X'}), Utf16("s", false)));
    const std::string all = test::DumpOutput(path, false);
    const std::size_t exports = all.find("\n\nExport Table\n"), resources = all.find("\n\nResources\n");
    const std::size_t rich = all.find("\n\n" + std::string(model::kRichTitle) + "\n");
    ASSERT_NE(exports, std::string::npos);
    ASSERT_NE(resources, std::string::npos);
    ASSERT_NE(rich, std::string::npos);
    EXPECT_LT(exports, resources);
    EXPECT_LT(resources, rich);
    const std::string only = test::DumpOutput(path, false, dump::PartBit("resources"));
    EXPECT_EQ(all.substr(resources, rich - resources) + "\n", only.substr(only.find("\n\n")))
        << "the same as --only shows";
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(test::DumpOutput(path, true));
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc[0].items()) keys.push_back(key);
    const auto at = std::find(keys.begin(), keys.end(), "resources");
    ASSERT_NE(at, keys.end());
    ASSERT_NE(at, keys.begin());
    EXPECT_EQ(*(at - 1), "exports");
    ASSERT_NE(at + 1, keys.end());
    EXPECT_EQ(*(at + 1), "rich");
    EXPECT_TRUE(doc[0]["resources"]["present"]);
}

// A leaf's data entry whose RVA lies in no section shows no offset (an empty
// number text for scripts) and no contents; one whose data the end of the
// file cuts shows its offset but nothing of what it would hold. Both formats
// keep to the schema.
TEST(DumpResources, ALeafOutsideTheSectionsOrCutByTheEndShowsItsEntryAndNoContents) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::uint32_t rva;
        bool cut;
        std::string offset;
    };
    for (const Case& c : {Case{"in the file", 0, false, "00000858"}, Case{"in no section", 0x9000, false, ""},
                          Case{"cut by the end of the file", 0, true, "00000858"}}) {
        SCOPED_TRACE(c.what);
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        const test::ResourceLayout L =
            AddResources(pe, {{ResKey::Id(6), ResKey::Id(1), 0x409, StringBlock(Utf16("s", false))}}, 0x3000, 0x800);
        const std::uint32_t rva = c.rva ? c.rva : 0x3000 + (L.dataOffsets[0] - 0x800);
        pe.put32(L.dataEntryOffsets[0], rva);
        if (c.cut) pe.fileSize(L.dataOffsets[0] + 4);
        const std::string path = dir.write("r.exe", pe.build());
        const unsigned bit = dump::PartBit("resources");
        const std::string text = test::DumpOutput(path, false, bit);
        const std::string& offset = c.offset;
        EXPECT_NE(text.find("\n        Offset:" + (offset.empty() ? "" : "    " + offset) + "\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("1: s") == std::string::npos, c.rva || c.cut) << text;

        const std::string json = test::DumpOutput(path, true, bit);
        const nlohmann::json leaf = nlohmann::json::parse(json)[0]["resources"]["types"][0]["entries"][0]["entries"][0];
        EXPECT_EQ(leaf["OffsetToData"]["value"], rva);
        EXPECT_EQ(leaf["fileOffset"]["text"], offset);
        if (c.rva) {
            EXPECT_TRUE(leaf["fileOffset"]["value"].is_null());
        } else {
            EXPECT_EQ(leaf["fileOffset"]["value"], L.dataOffsets[0]);
        }
        EXPECT_EQ(leaf.contains("strings"), !c.rva && !c.cut);
        const std::string out = dir.write("r.json", std::vector<std::uint8_t>(json.begin(), json.end()));
        const auto [code, report] = test::CheckAgainstSchema(dir, "korvane-dump.schema.json", out);
        EXPECT_EQ(code, 0) << report;
    }
}

// A damaged entry: the text says what is wrong after it, JSON under
// `problem`; a name that cannot be read is null. Both keep to the schema.
TEST(DumpResources, DamagedEntriesSayWhatIsWrongInBothFormats) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::uint32_t at, value;  // a 32-bit word of the type's directory, from its entries
        std::string line;         // the name level's line in the text
        nlohmann::json name, problem;
    };
    const Case cases[] = {
        {"sound", 0, 1, "    1\n", nullptr, nullptr},
        {"a name entry pointing back at the root", 4, 0x80000000u, "    1 (points back at a directory above it)\n",
         nullptr, "loop"},
        {"a named entry whose string lies past the end", 0, 0xFFFFFFF0u, "    (name unreadable)\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        const test::ResourceLayout L =
            AddResources(pe, {{ResKey::Id(10), ResKey::Id(1), 0x409, {1, 2}}}, 0x3000, 0x800);
        pe.put32(L.directoryOffsets[1] + 16 + c.at, c.value);
        const std::string path = dir.write("r.exe", pe.build());
        const unsigned bit = dump::PartBit("resources");
        const std::string text = test::DumpOutput(path, false, bit);
        EXPECT_NE(text.find("\n  RT_RCDATA\n" + c.line), std::string::npos) << text;

        const std::string json = test::DumpOutput(path, true, bit);
        const nlohmann::json entry = nlohmann::json::parse(json)[0]["resources"]["types"][0]["entries"][0];
        EXPECT_EQ(entry["name"], c.name);
        EXPECT_EQ(entry["problem"], c.problem);
        EXPECT_TRUE(nlohmann::json::parse(json)[0]["resources"]["types"][0]["problem"].is_null());
        const std::string out = dir.write("r.json", std::vector<std::uint8_t>(json.begin(), json.end()));
        const auto [code, report] = test::CheckAgainstSchema(dir, "korvane-dump.schema.json", out);
        EXPECT_EQ(code, 0) << report;
    }
}

}  // namespace
}  // namespace korvane
