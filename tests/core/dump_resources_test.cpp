// korvane-dump's resources part: in the default output after the exports,
// its texts (UTF-8 from the file's UTF-16) written as UTF-8 in both formats,
// escaped in the text as the other names are, and the same from the fast
// and the cell-by-cell printers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "dump/parts.h"
#include "model/directories/directory_nodes.h"
#include "model/resources/resources.h"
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

// Two version leaves sharing one data entry, and a third whose data starts
// inside theirs: each leaf is shown with its own entry and decoded from its
// own bytes.
TEST(DumpResources, OverlappingLeavesAreEachShownAndDecoded) {
    test::VersionSpec version;
    version.tables = {{"040904b0", {{"FileVersion", "1.2"}}}};
    const std::vector<std::uint8_t> info = test::VersionInfoBytes(version);
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    const test::ResourceLayout L = AddResources(pe,
                                                {{ResKey::Id(16), ResKey::Id(1), 0x409, info},
                                                 {ResKey::Id(16), ResKey::Id(2), 0x409, {1, 2}},
                                                 {ResKey::Id(16), ResKey::Id(3), 0x409, {3, 4}}},
                                                0x3000, 0x800);
    // Leaf 2 points at leaf 1's data entry; leaf 3's data begins 4 bytes into leaf 1's.
    pe.put32(L.directoryOffsets[3] + 16 + 4, L.dataEntryOffsets[0] - 0x800);
    pe.put32(L.dataEntryOffsets[2], 0x3000 + (L.dataOffsets[0] - 0x800) + 4).put32(L.dataEntryOffsets[2] + 4, 8);
    test::TempDir dir;
    const std::string path = dir.write("r.exe", pe.build());
    const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, dump::PartBit("resources")));
    const nlohmann::json& names = doc[0]["resources"]["types"][0]["entries"];
    ASSERT_EQ(names.size(), 3u);
    std::vector<nlohmann::json> leaves;
    for (const nlohmann::json& n : names) leaves.push_back(n["entries"][0]);
    EXPECT_EQ(leaves[0]["OffsetToData"], leaves[1]["OffsetToData"]);
    EXPECT_EQ(leaves[2]["OffsetToData"]["value"], leaves[0]["OffsetToData"]["value"].get<std::uint32_t>() + 4);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leaves[i]["Size"]["value"], info.size());
        EXPECT_EQ(leaves[i]["versionInfo"]["stringTables"][0]["strings"][0]["value"], "1.2");
    }
    // Eight bytes from inside a version block are no version block.
    EXPECT_EQ(leaves[2]["versionInfo"]["damaged"], true) << leaves[2].dump();
    EXPECT_TRUE(leaves[2]["versionInfo"]["stringTables"].empty());
}

// Eight types sharing one name directory of `names` entries (up to 65,535
// of them IDs, the rest named, all by one name), each an empty directory:
// 8 + 8 x `names` entries; `extra` more types, each empty.
std::vector<std::uint8_t> SharedTree(std::uint32_t names, std::uint16_t extra) {
    const std::uint32_t types = 8u + extra, shared = 16 + 8 * types, empty = shared + 16 + 8 * names;
    const std::uint32_t ids = std::min<std::uint32_t>(names, 65'535), named = names - ids;
    test::RawResources raw(empty + 16 + 4);
    raw.directory(0, 0, static_cast<std::uint16_t>(types)).name(empty + 16, "N");
    for (std::uint32_t i = 0; i < types; ++i) raw.entry(0, i, i + 1, 0x80000000u | (i < 8 ? shared : empty));
    raw.directory(shared, static_cast<std::uint16_t>(named), static_cast<std::uint16_t>(ids));
    for (std::uint32_t i = 0; i < names; ++i)
        raw.entry(shared, i, i < named ? 0x80000000u | (empty + 16) : i - named, 0x80000000u | empty);
    return raw.image();
}

// The entries of the text's resources at `indent`: a name or an ID alone on
// its line (the fields have a colon).
std::vector<std::string> EntryLines(const std::string& text, std::size_t indent) {
    std::vector<std::string> out;
    const std::string pad(indent, ' ');
    for (std::size_t from = text.find("\nResources\n") + 1, nl; from < text.size(); from = nl + 1) {
        nl = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, nl - from);
        if (line.size() > indent && line.compare(0, indent, pad) == 0 && line[indent] != ' ' &&
            line.find(':') == std::string::npos)
            out.push_back(line.substr(indent));
    }
    return out;
}

// The tree's entry cap on each side of its edge, as the dump shows it: a
// million entries all there and no notice; one more, and the last name is
// left out with the notice, in both formats.
TEST(DumpResources, TheEntryCapOnEachSideOfItsEdge) {
    static_assert(1'000'000 == 8 + 8 * 124'999);
    ASSERT_EQ(model::resources::kDefaultLimits.entries, 1'000'000u);
    test::TempDir dir;
    const unsigned bit = dump::PartBit("resources");
    const std::string notice(model::resources::kEntriesLeftOutText);
    for (const std::uint16_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        const std::string path = dir.write("r.exe", SharedTree(124'999, extra));
        const std::string text = test::DumpOutput(path, false, bit);
        EXPECT_EQ(text.find(notice) != std::string::npos, extra == 1);
        EXPECT_EQ(EntryLines(text, 2).size(), 8u + extra) << text.substr(0, 2000);
        EXPECT_EQ(EntryLines(text, 4).size(), 8 * 124'999u - extra);

        const nlohmann::json doc = nlohmann::json::parse(test::DumpOutput(path, true, bit));
        const nlohmann::json& r = doc[0]["resources"];
        EXPECT_EQ(r["notice"].is_string(), extra == 1) << r.dump().substr(0, 500);
        ASSERT_EQ(r["types"].size(), 8u + extra);
        EXPECT_EQ(r["types"][7]["entries"].size(), 124'999u - extra);
        EXPECT_EQ(r["types"][6]["entries"].size(), 124'999u);
    }
}

// A directory with both counts at their most: all 131,070 entries shown, the
// named ones first, each leaf with its data entry.
TEST(DumpResources, ADirectoryWithBothCountsAtTheirMostIsShownWhole) {
    constexpr std::uint32_t kNames = 0x18, kData = kNames + 16 + 8 * 131'070;
    test::RawResources raw(kData + 32);
    raw.directory(0, 0, 1).entry(0, 0, 10, 0x80000000u | kNames).directory(kNames, 65'535, 65'535);
    for (std::uint32_t i = 0; i < 131'070; ++i)
        raw.entry(kNames, i, i < 65'535 ? 0x80000000u | (kData + 20) : i - 65'535, kData);
    raw.dataEntry(kData, 0x8000 + kData + 16, 4).bytes(kData + 16, {1, 2, 3, 4}).name(kData + 20, "N");
    test::TempDir dir;
    const std::string path = dir.write("r.exe", raw.image());
    const std::string text = test::DumpOutput(path, false, dump::PartBit("resources"));
    EXPECT_EQ(text.find(std::string(model::resources::kEntriesLeftOutText)), std::string::npos);
    const std::vector<std::string> names = EntryLines(text, 4);
    ASSERT_EQ(names.size(), 131'070u) << text.substr(0, 3000);
    EXPECT_EQ(std::count(names.begin(), names.begin() + 65'535, "N"), 65'535);
    EXPECT_EQ(names[65'535], "0");
    EXPECT_EQ(names.back(), "65534");
    std::size_t sizes = 0;
    for (std::size_t at = text.find("\n      Size:"); at != std::string::npos; at = text.find("\n      Size:", at + 1))
        ++sizes;
    EXPECT_EQ(sizes, 131'070u) << "each leaf its data entry";
}

}  // namespace
}  // namespace korvane
