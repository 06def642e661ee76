// korvane-dump's parts come from one list: --only, --help and the walk all
// take them from it, and a part added to it is printed in both formats by
// printers that know nothing of it. The printers' fast ways for the big
// tables write what the cell-by-cell way writes.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <vector>

#include "dump/options.h"
#include "dump/parts.h"
#include "support/dump_sample.h"
#include "support/generic_printer.h"

namespace korvane {
namespace {

using test::PeBuilder;

// --- the list --------------------------------------------------------------

TEST(DumpParts, EachPartHasItsOwnKeyAndBitAndAllPartsAreTheirBits) {
    std::set<std::string_view> keys;
    unsigned bits = 0;
    for (const dump::PartRecord& p : dump::Parts()) {
        SCOPED_TRACE(std::string(p.key));
        // insert() returns a pair whose second is false when the key is already in the set, so a
        // repeated key fails here.
        EXPECT_TRUE(keys.insert(p.key).second);
        EXPECT_FALSE(p.title.empty());
        EXPECT_NE(p.write, nullptr);
        // p.bit - 1 turns the lowest set bit off and the bits below it on, so the AND keeps
        // whatever higher bits were set. With 8, 1000 & 0111 is 0; with 6, 110 & 101 leaves 100
        // and fails.
        EXPECT_EQ(p.bit & (p.bit - 1), 0u) << "one bit";
        EXPECT_EQ(bits & p.bit, 0u) << "a bit of its own";
        // Parts outside the default set stay out of this sum, because it must equal AllParts()
        // after the loop.
        if (p.byDefault) bits |= p.bit;
        EXPECT_EQ(dump::PartBit(p.key), p.bit);
    }
    EXPECT_EQ(dump::AllParts(), bits) << "the default set: the parts shown without --only";
    EXPECT_EQ(dump::PartBit("nothing"), 0u);
}

TEST(DumpParts, OnlyTakesEachPartAndAnyListOfThemAndNothingElse) {
    const auto parts = dump::Parts();
    for (const dump::PartRecord& p : parts) {
        SCOPED_TRACE(std::string(p.key));
        // Both spellings must parse alike: the key joined to the option by "=", and the key as an
        // argument of its own, which is pushed after a bare --only.
        for (const std::string& arg : {"--only=" + std::string(p.key), std::string("--only")}) {
            std::vector<std::string> args = {arg};
            if (arg == "--only") args.push_back(std::string(p.key));
            args.push_back("a.exe");
            const dump::Options o = dump::ParseOptions(args);
            EXPECT_EQ(o.error, "");
            EXPECT_EQ(o.parts, p.bit);
        }
    }
    // All of them, comma-separated, in the list's order and backwards.
    std::string forwards, backwards;
    // One string grows at its end and the other at its front, with a comma only once there is
    // something to separate. Keys a, b, c give "a,b,c" and "c,b,a".
    for (const dump::PartRecord& p : parts) {
        forwards += (forwards.empty() ? "" : ",") + std::string(p.key);
        backwards = std::string(p.key) + (backwards.empty() ? "" : ",") + backwards;
    }
    // The union takes in the parts that are not shown by default too, so it is built here and not
    // taken from AllParts().
    unsigned every = 0;
    for (const dump::PartRecord& p : parts) every |= p.bit;
    for (const std::string& list : {forwards, backwards})
        EXPECT_EQ(dump::ParseOptions({"--only", list, "a.exe"}).parts, every);
    EXPECT_EQ(dump::ParseOptions({"a.exe"}).parts, dump::AllParts()) << "no --only: the default set";
    // The usage error names every part, in order.
    const dump::Options bad = dump::ParseOptions({"--only=headers,nothing", "a.exe"});
    // One unknown key refuses the whole list, although "headers" is valid, and the message quotes
    // the list as it was given.
    EXPECT_EQ(bad.error, "--only takes " + dump::PartKeys() + ", comma-separated: 'headers,nothing'");
    for (const dump::PartRecord& p : parts) EXPECT_NE(bad.error.find(p.key), std::string::npos);
}

// The --help text's --only item, its lines joined.
std::string OnlyHelp(const std::string& help) {
    // The item runs from its own option up to the --help item, so --help has to follow it in the
    // text. Were --only missing, substr would throw and the test would fail.
    const std::size_t at = help.find("  --only LIST    ");
    const std::size_t end = help.find("  --help ", at);
    std::string item = help.substr(at, end - at);
    // A wrapped line goes on after a newline and 17 spaces, the width of "  --only LIST    ".
    // Those 18 characters become one space. The item's last newline has no such indent after it
    // and stays, which is why the expected texts end in "\n".
    for (std::size_t nl; (nl = item.find("\n                 ")) != std::string::npos;) item.replace(nl, 18, " ");
    return item;
}

TEST(DumpParts, HelpListsEveryPartInOrderWithinItsWidth) {
    const std::string help = dump::HelpText();
    EXPECT_EQ(OnlyHelp(help), "  --only LIST    only these parts, comma-separated: " + dump::PartKeys() +
                                  " (File Info is always shown)\n");
    // nl - from is the line's length without its newline, so a line may hold 79 characters at
    // most.
    for (std::size_t from = 0, nl; (nl = help.find('\n', from)) != std::string::npos; from = nl + 1)
        EXPECT_LE(nl - from, 79u) << help.substr(from, nl - from);
}

// --- a part added to the list ----------------------------------------------

// A part a newcomer might add: a titled object with a field, a table with a
// notice and a list, none of which the printers know.
constexpr dump::Column kWidgetColumns[] = {{"Number", "Number", 6, dump::Kind::kNumberText},
                                           {"Name", "Name", 8},
                                           {"secret", {}, 0, dump::Kind::kNumber, false}};
class WidgetRows : public dump::Rows {
public:
    std::size_t size() const override { return 2; }
    // Fills one field per column, in the order of kWidgetColumns. The fields' own keys and titles
    // stay empty: the JSON keys expected below are the columns'.
    void cells(std::size_t row, std::span<dump::Field> cells) override {
        cells[0] = dump::NumberField({}, {}, row == 0 ? "0001" : "0002", row + 1);
        cells[1] = dump::TextField({}, {}, row == 0 ? "first" : "second");
        // The "secret" column has no title and is expected in the JSON only, as 40 and 41; the
        // text table shows just Number and Name.
        cells[2] = dump::NumberFact({}, 40 + row);
    }
};
class WidgetNames : public dump::Texts {
public:
    std::size_t size() const override { return 2; }
    std::string_view at(std::size_t i) const override { return i == 0 ? "alpha" : "beta"; }
};
bool WriteWidgets(const dump::PartInput& input, dump::Printer& printer) {
    printer.beginObject("widgets", input.part.title);
    const std::array fields = {dump::NumberField("count", "Count", "00000002", 2)};
    printer.fields(fields);
    WidgetRows rows;
    printer.table({"rows", "rows", kWidgetColumns, rows, "rowsLeftOut", 1, "(more not shown)"});
    printer.list("names", "names", WidgetNames());
    printer.endObject();
    // The file still counts as shown with this result, as the test below expects.
    return false;
}

std::vector<dump::PartRecord> WithWidgets() {
    // Copying with begin() and end() from two calls needs Parts() to give the same storage each
    // time.
    std::vector<dump::PartRecord> parts(dump::Parts().begin(), dump::Parts().end());
    // byDefault is not set here, yet a run without --only is expected to include the part. Its bit
    // must be one that no built-in part uses.
    parts.push_back({"widgets", "Widgets", 1u << 20, nullptr, &WriteWidgets});
    return parts;
}

TEST(DumpParts, APartAddedToTheListIsChosenListedAndPrintedInBothFormats) {
    const std::vector<dump::PartRecord> parts = WithWidgets();
    EXPECT_EQ(dump::ParseOptions({"--only=widgets", "a.exe"}, parts).parts, 1u << 20);
    EXPECT_EQ(dump::ParseOptions({"a.exe"}, parts).parts, dump::AllParts() | 1u << 20);
    EXPECT_NE(dump::ParseOptions({"--only=widgets", "a.exe"}).error, "") << "only where it is listed";
    // The keys are spelled out, so this also pins the built-in order: adding, renaming or moving a
    // part means changing this text. "widgets" comes last because it was pushed last.
    EXPECT_EQ(OnlyHelp(dump::HelpText(parts)),
              "  --only LIST    only these parts, comma-separated: headers, sections, "
              "imports, exports, resources, rich, debug, tls, clr, overlay, delayimports, relocations, loadconfig, "
              "exceptions, layout, signature, hashes, widgets (File Info is always shown)\n");

    test::TempDir dir;
    const std::string path = dir.write("a.exe", PeBuilder().build());
    for (const bool json : {false, true}) {
        dump::Output out;
        std::unique_ptr<dump::Printer> printer;
        if (json) printer = std::make_unique<dump::JsonPrinter>(out);
        else printer = std::make_unique<dump::TextPrinter>(out);
        // The mask chooses the part and the list supplies its writer, so both are needed.
        EXPECT_TRUE(dump::DumpFile(path, 1u << 20, *printer, parts).shown);
        printer->finish();
        if (!json) {
            // File Info comes before the first blank line and is left out of the comparison. The
            // notice lines up under Name: 4 spaces of indent, 6 for "Number" and 2 between columns
            // make 12.
            EXPECT_EQ(out.str().substr(out.str().find("\n\n")),
                      "\n\nWidgets\n"
                      "  Count:  00000002\n"
                      "  rows:\n"
                      "    Number  Name\n"
                      "    0001    first\n"
                      "    0002    second\n"
                      "            (more not shown)\n"
                      "  names:\n"
                      "    alpha\n"
                      "    beta\n");
            continue;
        }
        // Parsing proves the output valid and lets the keys be counted, but nlohmann::json sorts
        // an object's keys, so their order is checked on the raw text.
        const nlohmann::json doc = nlohmann::json::parse(out.str());
        const std::string widgets =
            R"j({"count":{"text":"00000002","value":2},"rows":[{"Number":{"text":"0001","value":1},"Name":"first",)j"
            R"j("secret":40},{"Number":{"text":"0002","value":2},"Name":"second","secret":41}],)j"
            R"j("rowsLeftOut":"(more not shown)","names":["alpha","beta"]})j";
        const std::string all = out.str();
        const std::string tail = ",\"widgets\":" + widgets + "}]\n";
        // Without this, a shorter output would wrap the unsigned subtraction below.
        ASSERT_GE(all.size(), tail.size());
        EXPECT_EQ(all.substr(all.size() - tail.size()), tail) << "the keys in the order written";
        EXPECT_EQ(doc[0].size(), 4u) << "schemaVersion, fileName, fileSize, widgets";
    }
}

// Each part's text begins with its title, the viewer's tab it shows.
TEST(DumpParts, EachPartsTextBeginsWithItsTitle) {
    test::TempDir dir;
    const std::string path = dir.write("sample.exe", test::DumpSampleImage());
    for (const dump::PartRecord& p : dump::Parts()) {
        SCOPED_TRACE(std::string(p.key));
        const std::string text = test::DumpOutput(path, false, p.bit);
        const std::size_t part = text.find("\n\n");
        ASSERT_NE(part, std::string::npos);
        // The 2 skips the blank line's newlines, and the extra character takes in the newline
        // after the title, so a longer heading that merely starts with the title fails.
        EXPECT_EQ(text.substr(part + 2, p.title.size() + 1), std::string(p.title) + "\n");
    }
}

// --- the fast ways ---------------------------------------------------------

// Every seed, the samples and a run of them all, in every format: the big
// tables written from their records and the function items written a batch
// at a time are the cell-by-cell tables and the item-by-item lists.
TEST(DumpPrinters, TheFastWaysWriteWhatTheCellByCellWaysWrite) {
    test::TempDir dir;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus"))
        paths.push_back(entry.path());
    // Directory iteration has no set order; sorting gives the combined run below the same order
    // each time.
    std::sort(paths.begin(), paths.end());
    paths.push_back(dir.write("dump-sample.exe", test::DumpSampleImage()));
    paths.push_back(dir.write("dump-sample64.exe", test::DumpSampleImage(pe::Layout::Pe32Plus)));
    paths.push_back(dir.write("export-sample.dll", test::ExportSampleImage()));
    paths.push_back(dir.write("export-sample64.dll", test::ExportSampleImage(pe::Layout::Pe32Plus)));
    // Four paths are the samples just added, so at least four must come from the corpus; an almost
    // empty folder cannot pass unnoticed.
    ASSERT_GE(paths.size(), 8u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (const bool json : {false, true})
            EXPECT_EQ(test::PrintedBy({path}, json, false), test::PrintedBy({path}, json, true))
                << (json ? "JSON" : "text");
    }
    // All the paths go through in one run, so anything a printer carries from one file to the next
    // is compared as well.
    for (const bool json : {false, true})
        EXPECT_EQ(test::PrintedBy(paths, json, false, dump::AllParts(), true),
                  test::PrintedBy(paths, json, true, dump::AllParts(), true));
}

}  // namespace
}  // namespace korvane
