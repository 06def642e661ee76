// The Resources page against korvane-dump's resources part: the same tree,
// each leaf's fields and what it holds (version information, manifest text,
// strings, icons), and the version summary, on images built here and on
// every real PE file with resources on this machine.

#include <nlohmann/json.hpp>

#include <QPlainTextEdit>
#include <QTreeView>

#include <cstdio>
#include <map>
#include <memory>

#include "dump/parts.h"
#include "model/resources/resource_texts.h"
#include "model/resources/resources.h"
#include "support/app_fixture.h"
#include "support/dump_sample.h"
#include "support/resource_builder.h"
#include "support/shell_run.h"
#include "views/resources/resource_page.h"

namespace korvane {
namespace {

namespace rs = model::resources;
using test::PeBuilder;
using test::ResKey;
// In the dump's own order of keys.
using Json = nlohmann::ordered_json;

// A JSON string, or the text of a {"text", "value"} pair; null as empty.
std::string Text(const Json& v) {
    const Json& t = v.is_object() ? v["text"] : v;
    return t.is_string() ? t.get<std::string>() : std::string();
}

// What the page's tree shows for an entry the dump wrote.
std::string TreeText(const Json& e, int depth) {
    static const std::map<std::string, std::string> kProblems = {
        {"pastEnd", " (runs past the end of the file)"},
        {"loop", " (points back at a directory above it)"},
        {"tooDeep", " (a directory below the language level)"}};
    std::string text;
    if (e["name"].is_string()) {
        text = rs::ShownUtf8(e["name"].get<std::string>());
    } else if (e["id"].is_null()) {
        text = "(name unreadable)";
    } else {
        const auto id = e["id"].get<std::uint16_t>();
        text = depth == 0 && !rs::TypeName(id).empty() ? std::string(rs::TypeName(id)) : std::to_string(id);
    }
    if (e["problem"].is_string()) text += kProblems.at(e["problem"].get<std::string>());
    return text;
}

// The lines a leaf's details must hold, from what the dump wrote of it.
std::vector<std::string> LeafLines(const Json& leaf) {
    std::vector<std::string> out;
    for (const auto& [key, label] : {std::pair{"OffsetToData", "RVA"}, std::pair{"Size", "Size"},
                                     std::pair{"CodePage", "CodePage"}, std::pair{"fileOffset", "Offset"}})
        out.push_back(std::string(label) + ": " + Text(leaf[key]));
    if (leaf.contains("versionInfo")) {
        const Json& v = leaf["versionInfo"];
        for (const auto& [key, value] : v.items())
            if (value.is_string() || (value.is_object() && value.contains("text")))
                out.push_back(key + ": " + Text(value));
        for (const Json& t : v["stringTables"]) {
            out.push_back("StringFileInfo " + Text(t["key"]));
            for (const Json& s : t["strings"])
                out.push_back("  " + rs::ShownUtf8(Text(s["key"])) + ": " + rs::ShownUtf8(Text(s["value"])));
        }
        std::string translations;
        for (const Json& t : v["translations"])
            translations +=
                " " + rs::TranslationText(t["language"].get<std::uint16_t>(), t["codePage"].get<std::uint16_t>());
        if (!translations.empty()) out.push_back("VarFileInfo Translation:" + translations);
        if (v["damaged"].get<bool>()) out.push_back("(damaged: ");
    }
    if (leaf.contains("manifest")) {
        const Json& m = leaf["manifest"];
        if (!Text(m["requestedExecutionLevel"]).empty())
            out.push_back("requestedExecutionLevel: " + Text(m["requestedExecutionLevel"]) +
                          (Text(m["uiAccess"]).empty() ? "" : " (uiAccess " + Text(m["uiAccess"]) + ")"));
        for (const Json& d : m["dependencies"])
            out.push_back("dependency: " + Text(d["name"]) +
                          (Text(d["version"]).empty() ? "" : " " + Text(d["version"])));
        // The text whole, over as many lines as it has (a line break shown is "\n", from CR LF too).
        std::string text = Text(m["text"]);
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        out.push_back(text);
    }
    for (const Json& s : leaf.value("strings", Json::array()))
        out.push_back(std::to_string(s["id"].get<unsigned>()) + ": " + rs::ShownUtf8(Text(s["text"])));
    for (const Json& i : leaf.value("icons", Json::array()))
        out.push_back(std::to_string(i["width"].get<unsigned>()) + "x" + std::to_string(i["height"].get<unsigned>()) +
                      ", " + std::to_string(i["bitCount"].get<unsigned>()) + " bits, icon " +
                      std::to_string(i["id"].get<unsigned>()) +
                      (i["found"].get<bool>() ? (i["png"].get<bool>() ? ", PNG" : ", DIB") : ", not found"));
    return out;
}

// The version summary the page shows with no leaf selected: the first
// version leaf that has any of the four strings, each from the first table
// that holds it.
std::string Summary(const Json& types) {
    for (const Json& type : types) {
        if (type["id"] != rs::kVersionType || !type.contains("entries")) continue;
        for (const Json& name : type["entries"])
            for (const Json& leaf : name.value("entries", Json::array())) {
                if (!leaf.contains("versionInfo")) continue;
                std::string out;
                for (const std::string_view key : rs::kVersionSummaryKeys) {
                    for (const Json& t : leaf["versionInfo"]["stringTables"]) {
                        const auto s = std::find_if(t["strings"].begin(), t["strings"].end(),
                                                    [&](const Json& s) { return Text(s["key"]) == key; });
                        if (s == t["strings"].end()) continue;
                        out += std::string(key) + ": " + rs::ShownUtf8(Text((*s)["value"])) + "\n";
                        break;
                    }
                }
                if (!out.empty()) return out;
            }
    }
    return {};
}

class ResourcePageMatchesDump : public test::AppTest {
protected:
    views::ResourcePage* page() const { return app->resourcePage(); }
    QString details() const { return page()->details()->toPlainText(); }

    // The page of the open image `path` against the dump of it; the leaves seen.
    std::size_t compare(const std::string& path) {
        const Json doc = Json::parse(test::DumpOutput(path, true, dump::PartBit("resources")));
        const Json& part = doc[0]["resources"];
        QAbstractItemModel* model = page()->tree()->model();
        page()->tree()->setCurrentIndex({});
        EXPECT_EQ(details().toStdString(), Summary(part["types"])) << "the version summary";
        const bool leftOut = part["notice"].is_string();
        EXPECT_EQ(model->rowCount(), static_cast<int>(part["types"].size()) + (leftOut ? 1 : 0));
        std::size_t leaves = 0;
        const auto walk = [&](auto&& self, const Json& entries, const QModelIndex& parent, int depth) -> void {
            ASSERT_GE(model->rowCount(parent), static_cast<int>(entries.size()));
            for (std::size_t r = 0; r < entries.size(); ++r) {
                const Json& e = entries[r];
                const QModelIndex index = model->index(static_cast<int>(r), 0, parent);
                const std::string shown = index.data().toString().toStdString();
                ASSERT_EQ(shown, TreeText(e, depth)) << e.dump();
                const Json children = e.value("entries", Json::array());
                EXPECT_EQ(model->rowCount(index), static_cast<int>(children.size())) << shown;
                if (e.contains("OffsetToData")) {
                    ++leaves;
                    page()->tree()->setCurrentIndex(index);
                    const QString text = details();
                    std::size_t from = 0;
                    for (const std::string& line : LeafLines(e)) {
                        const qsizetype at = text.indexOf(QString::fromStdString(line), static_cast<qsizetype>(from));
                        ASSERT_GE(at, 0) << "not in the details, in this order: " << line << "\n" << text.toStdString();
                        from = static_cast<std::size_t>(at + static_cast<qsizetype>(line.size()));
                    }
                }
                self(self, children, index, depth + 1);
            }
        };
        walk(walk, part["types"], {}, 0);
        if (leftOut) {
            EXPECT_EQ(model->index(model->rowCount() - 1, 0).data().toString().toStdString(),
                      std::string(rs::kEntriesLeftOutText));
        }
        return leaves;
    }
};

TEST_F(ResourcePageMatchesDump, OnBuiltImages) {
    test::VersionSpec version;
    version.tables = {
        {"040904b0", {{"CompanyName", "Korvane"}, {"FileDescription", "A test\tprogram"}, {"Comments", "x\\y"}}},
        {"040704b0", {{"FileVersion", "9.8"}, {"ProductVersion", "7.6"}}}};
    version.translations = {{0x409, 1200}, {0x407, 1200}};
    const std::string manifest =
        "<assembly><dependency><dependentAssembly><assemblyIdentity name='Common.Controls' version='6.0.0.0'/>"
        "</dependentAssembly></dependency><requestedExecutionLevel level='requireAdministrator' "
        "uiAccess='false'/>\n</assembly>";
    std::vector<std::uint8_t> strings;
    for (int i = 0; i < 16; ++i) {
        const std::string s = i % 5 ? "" : "string " + std::to_string(i);
        const auto u = test::Utf16(s, false);
        strings.push_back(static_cast<std::uint8_t>(s.size()));
        strings.push_back(0);
        strings.insert(strings.end(), u.begin(), u.end());
    }
    const std::vector<std::uint8_t> group = {0, 0, 1, 0,  2,  0, 16, 16, 0, 0, 1, 0,  32, 0, 40, 0, 0,
                                             0, 7, 0, 32, 32, 0, 0,  1,  0, 8, 0, 40, 0,  0, 0,  9, 0};
    std::vector<std::uint8_t> dib(40, 0);
    dib[0] = 40, dib[4] = 16, dib[8] = 32, dib[12] = 1, dib[14] = 32;
    // A version block longer than its leaf: read as far as it fits, and said.
    std::vector<std::uint8_t> lying = test::VersionInfoBytes(version);
    lying[0] = 0xFF, lying[1] = 0x7F;
    struct Case {
        const char* what;
        std::vector<test::ResLeaf> leaves;
        std::size_t leafCount;
    };
    const Case cases[] = {
        {"a version block whose length lies", {{ResKey::Id(16), ResKey::Id(1), 0x409, lying}}, 1},
        {"every kind the page decodes",
         {{ResKey::Id(16), ResKey::Id(1), 0x409, test::VersionInfoBytes(version)},
          {ResKey::Id(24), ResKey::Id(1), 0x409, {manifest.begin(), manifest.end()}},
          {ResKey::Id(6), ResKey::Id(3), 0x409, strings},
          {ResKey::Id(6), ResKey::Id(3), 0x407, strings, 1252},
          {ResKey::Id(3), ResKey::Id(7), 0x409, dib},
          {ResKey::Id(14), ResKey::Name("MAIN ICON"), 0x409, group},
          {ResKey::Name("MY\\TYPE"), ResKey::Name("N\x01"), 0x409, {1, 2, 3}},
          {ResKey::Id(300), ResKey::Id(65535), 0, {}}},
         8},
        {"a version resource without strings, then one with them",
         {{ResKey::Id(16), ResKey::Id(1), 0x409, test::VersionInfoBytes({})},
          {ResKey::Id(16), ResKey::Id(2), 0x409, test::VersionInfoBytes(version)}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeBuilder pe;
        pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
        test::AddResources(pe, c.leaves);
        const std::string path = openImage(pe.build(), "built" + std::to_string(&c - cases) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        EXPECT_EQ(compare(path), c.leafCount);
        if (&c == cases) {
            // The lying block is compared as damaged, not passed over.
            QAbstractItemModel* model = page()->tree()->model();
            page()->tree()->setCurrentIndex(model->index(0, 0, model->index(0, 0, model->index(0, 0))));
            EXPECT_TRUE(details().contains("(damaged: ")) << details().toStdString();
        }
    }
    // The summary is there to compare: the first version leaf has no strings.
    page()->tree()->setCurrentIndex({});
    EXPECT_EQ(details().toStdString(),
              "FileDescription: A test\\x09program\nCompanyName: Korvane\nFileVersion: "
              "9.8\nProductVersion: 7.6\n");
}

// The real PE files with resources that the reference comparisons find (none: skipped).
std::vector<std::string> RealFilesWithResources() {
    const std::string command = "python3 -c \"import sys; sys.path.insert(0, '" KORVANE_SOURCE_DIR
                                "/tests/reference'); import pe_files; print('\\n'.join(pe_files.real_pe_files()))\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    std::vector<std::string> files;
    for (std::size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
        const std::string path = out.substr(from, nl - from);
        if (path.empty()) continue;
        const Json doc = Json::parse(test::DumpOutput(path, true, dump::PartBit("resources")));
        if (doc.is_array() && !doc.empty() && doc[0].contains("resources") && !doc[0]["resources"]["types"].empty())
            files.push_back(path);
    }
    return files;
}

TEST_F(ResourcePageMatchesDump, OnEveryRealFileWithResources) {
    const std::vector<std::string> files = RealFilesWithResources();
    if (files.empty()) GTEST_SKIP() << "no real PE file with resources on this machine";
    std::size_t leaves = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        dialogs.choose(path);
        app->command(ids::kCmdOpen);
        ASSERT_TRUE(app->image.imageOpen && app->image.imagePath == path);
        leaves += compare(path);
        app->command(ids::kCmdClose);
    }
    std::printf("%zu real files with resources, %zu leaves compared\n", files.size(), leaves);
}

}  // namespace
}  // namespace korvane
