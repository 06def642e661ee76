// korvane-dump's whole output as a script reads it: compared byte for byte
// (one file and many, below and above one output block), checked against
// the published JSON Schema, with names in and out of UTF-8, and the usage
// edges of its command line.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "dump/output.h"
#include "pe/number_text.h"
#include "support/dump_run.h"
#include "support/dump_sample.h"

namespace korvane {
namespace {

using test::AddImports;
using test::ImportEntry;
using test::PeBuilder;
using test::Quoted;
using test::RunDump;
using test::RunResult;
using test::Slurp;

class DumpFormat : public ::testing::Test {
protected:
    test::TempDir dir;
};

// --- the whole output, byte for byte ---------------------------------------

// `count` sections named "s" but the last, each with numbers of its own and
// no characteristics (so no flag names).
std::vector<std::uint8_t> SectionsImage(int count) {
    PeBuilder pe;
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        // No raw data: the builder writes none, which would overlap a long table.
        pe.addSection({i == count - 1 ? "last" : "s", n, n << 12, n * 7, 0, 0});
    }
    return pe.build();
}

// Bands open at once whose entropy is counted: the headers' and 4095 sections'.
constexpr int kCountedOverlapping = 4096;
constexpr char kNotCounted[] = "not counted";
constexpr char kLeftOut[] = "(entropy not counted where more than 4096 bands overlap)";

// Section i's raw data is the file's first 7 i bytes: each one's entropy
// with three decimals (none for no bytes), from counts that grow section by
// section, as -sum(p log2 p). All start at 0, beside the headers: past the
// bands counted at once, the rest are not.
std::string EntropyText(const std::array<std::uint64_t, 256>& counts, std::size_t n) {
    double h = 0;
    for (const std::uint64_t c : counts)
        if (c) h -= static_cast<double>(c) / static_cast<double>(n) * std::log2(static_cast<double>(c) / n);
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", h);
    return text;
}

// The overlay: what follows the headers (SizeOfHeaders) and the last
// section's raw data, or none.
std::string OverlayEntropy(const std::vector<std::uint8_t>& file, int count) {
    const auto at = [&](std::size_t o) {
        return std::uint32_t{file[o]} | std::uint32_t{file[o + 1]} << 8 | std::uint32_t{file[o + 2]} << 16 |
               std::uint32_t{file[o + 3]} << 24;
    };
    const std::size_t rawEnd = std::max<std::size_t>(at(at(0x3C) + 24 + 60), std::size_t{7} * (count - 1));
    if (rawEnd >= file.size()) return "";
    std::array<std::uint64_t, 256> counts{};
    for (std::size_t i = rawEnd; i < file.size(); ++i) ++counts[file[i]];
    return EntropyText(counts, file.size() - rawEnd);
}

std::vector<std::string> PrefixEntropies(const std::vector<std::uint8_t>& file, int count) {
    std::vector<std::string> texts;
    std::array<std::uint64_t, 256> counts{};
    std::size_t counted = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(i) * 7, file.size());
        for (; counted < n; ++counted) ++counts[file[counted]];
        if (n == 0 || i >= kCountedOverlapping) {
            texts.emplace_back(n == 0 ? "" : kNotCounted);
            continue;
        }
        texts.push_back(EntropyText(counts, n));
    }
    return texts;
}

// What --only sections prints for such an image, made here cell by cell.
std::string ExpectedText(const std::string& path, const std::vector<std::uint8_t>& file, int count) {
    const std::uint64_t size = file.size();
    const auto padded = [](const std::string& cell, std::size_t width) {
        return cell + std::string(width - cell.size() + 2, ' ');
    };
    std::string t =
        "File Info\n  File Name:  " + path + "\n  File Size:  " + Hex8(static_cast<std::uint32_t>(size)) +
        "\n\nSection Headers\n  Name      Virtual Size  Virtual Offset  Raw Size  Raw Offset  Characteristics\n";
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        t += "  " + padded(i == count - 1 ? "last" : "s", 8) + padded(Hex8(n), 12) + padded(Hex8(n << 12), 14) +
             padded(Hex8(n * 7), 8) + padded(Hex8(0), 10) + Hex8(0) + "\n";
    }
    t += "\nSection Flags\n  Name      Characteristics\n";
    for (int i = 0; i < count; ++i) t += "  " + padded(i == count - 1 ? "last" : "s", 8) + Hex8(0) + "\n";
    t += "\nSection Entropy\n  Name      Entropy (bits per byte)\n";
    const std::vector<std::string> entropies = PrefixEntropies(file, count);
    for (int i = 0; i < count; ++i) {
        const std::string name = i == count - 1 ? "last" : "s";
        const std::string& e = entropies[static_cast<std::size_t>(i)];
        t += "  " + (e.empty() ? name : padded(name, 8) + e) + "\n";
    }
    const std::string overlay = OverlayEntropy(file, count);
    return t + "  Overlay entropy:" + (overlay.empty() ? "" : "  " + overlay) + "\n" +
           (count > kCountedOverlapping ? "  " + std::string(kLeftOut) + "\n" : "");
}

std::string ExpectedJson(const std::string& path, const std::vector<std::uint8_t>& file, int count) {
    const std::uint64_t size = file.size();
    const auto number = [](std::uint32_t v) {
        return "{\"text\":\"" + Hex8(v) + "\",\"value\":" + std::to_string(v) + "}";
    };
    std::string j = "{\"schemaVersion\":1,\"fileName\":\"" + path +
                    "\",\"fileSize\":" + number(static_cast<std::uint32_t>(size)) + ",\"sections\":[";
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        j += std::string(i ? "," : "") + "{\"Name\":\"" + (i == count - 1 ? "last" : "s") +
             "\",\"VirtualSize\":" + number(n) + ",\"VirtualAddress\":" + number(n << 12) +
             ",\"SizeOfRawData\":" + number(n * 7) + ",\"PointerToRawData\":" + number(0) +
             ",\"Characteristics\":" + number(0) + "}";
    }
    j += "],\"sectionFlags\":[";
    for (int i = 0; i < count; ++i)
        j += std::string(i ? "," : "") + "{\"Name\":\"" + (i == count - 1 ? "last" : "s") +
             "\",\"Characteristics\":{\"text\":\"00000000\",\"value\":0,\"flags\":[]}}";
    j += "],\"sectionEntropy\":[";
    const std::vector<std::string> entropies = PrefixEntropies(file, count);
    for (int i = 0; i < count; ++i) {
        const std::string& e = entropies[static_cast<std::size_t>(i)];
        j += std::string(i ? "," : "") + "{\"Name\":\"" + (i == count - 1 ? "last" : "s") +
             "\",\"entropy\":" + (e.empty() || e == kNotCounted ? "null" : e) + "}";
    }
    const std::string overlay = OverlayEntropy(file, count);
    return j + "],\"overlayEntropy\":" + (overlay.empty() ? "null" : overlay) +
           ",\"entropyLeftOut\":" + (count > kCountedOverlapping ? "\"" + std::string(kLeftOut) + "\"" : "null") + "}";
}

TEST_F(DumpFormat, TheWholeOutputIsExactlyWhatEachFileShowsOnceInOrder) {
    struct Image {
        std::string path;
        std::vector<std::uint8_t> bytes;
        int count;
    };
    const auto image = [&](const std::string& name, int count) {
        std::vector<std::uint8_t> bytes = SectionsImage(count);
        const std::string path = dir.write(name, bytes);
        return Image{path, std::move(bytes), count};
    };
    const Image small = image("small.exe", 2), big = image("big.exe", 16385);
    ASSERT_LT(ExpectedText(small.path, small.bytes, small.count).size(), dump::Output::kBlock);
    ASSERT_GT(ExpectedText(big.path, big.bytes, big.count).size(), 4 * dump::Output::kBlock);
    for (const std::vector<Image>& files :
         {std::vector<Image>{small}, std::vector<Image>{big}, std::vector<Image>{small, big, small}}) {
        std::vector<std::string> paths;
        std::string text, json = "[", ndjson;
        for (const Image& f : files) {
            paths.push_back(f.path);
            text += (text.empty() ? "" : "\n") + ExpectedText(f.path, f.bytes, f.count);
            json += (json.size() > 1 ? "," : "") + ExpectedJson(f.path, f.bytes, f.count);
            ndjson += ExpectedJson(f.path, f.bytes, f.count) + "\n";
        }
        json += "]\n";
        SCOPED_TRACE(paths.size() == 1 ? paths[0] : "three files");
        for (const auto& [format, expected] :
             {std::pair<std::string, std::string>{"--only=sections", text}, {"--json", json}, {"--ndjson", ndjson}}) {
            SCOPED_TRACE(format);
            std::vector<std::string> args = {format};
            if (format != "--only=sections") args.push_back("--only=sections");
            args.insert(args.end(), paths.begin(), paths.end());
            const RunResult r = RunDump(dir, args);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out.size(), expected.size());
            EXPECT_TRUE(r.out == expected) << "the output differs from the expected bytes";
        }
    }
}

// Standard output and error into one pipe (2>&1, as a terminal or a pager
// shows them): a refusal's line comes after the output of the files before it.
TEST_F(DumpFormat, ARefusalIsToldAfterTheOutputOfTheFilesBeforeIt) {
    const std::string ok = dir.write("ok.exe", PeBuilder().build());
    const std::string missing = dir.file("missing.exe");
    const std::string shown = RunDump(dir, {"--only=headers", ok}).out;
    ASSERT_FALSE(shown.empty());
    const std::string both = dir.file("both");
    const std::string command = Quoted(KORVANE_DUMP_BINARY) + " --only=headers " + Quoted(ok) + " " + Quoted(missing) +
                                " " + Quoted(ok) + " 2>&1 | cat >" + Quoted(both);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(both),
              shown + "korvane-dump: " + missing + ": Could not open file! (No such file or directory)\n\n" + shown);
}

// --- the published schema --------------------------------------------------

TEST_F(DumpFormat, EveryFixturesJsonAndNdjsonMatchesThePublishedSchema) {
    std::vector<std::string> files;
    for (const char* name : {"sample.exe", "odd_imports.exe", "no_sections.exe", "truncated_table.exe", "exports.dll",
                             "exports64.dll", "hostile_exports.dll", "resources.exe", "hostile_directories.exe"})
        files.push_back(std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/" + name);
    files.push_back(dir.write("dump-sample.exe", test::DumpSampleImage()));
    files.push_back(dir.write("x64.exe", PeBuilder::Pe32Plus().build()));
    PeBuilder odd;
    odd.addSection({"a\tb", 0x100, 0x1000, 0x200, 0x400, 0});
    AddImports(odd, {{std::string("a\nb\"\x01\xFF", 6), {ImportEntry::Name("f\r", 1), ImportEntry::Ordinal(7)}}},
               0x3000, 0x1000);
    files.push_back(dir.write("odd.exe", odd.build()));
    files.push_back(dir.file("missing.exe"));
    files.push_back(dir.write("short.exe", std::vector<std::uint8_t>(10, 'M')));

    std::vector<std::string> outputs;
    for (const char* format : {"--json", "--ndjson"}) {
        std::vector<std::string> args = {format};
        args.insert(args.end(), files.begin(), files.end());
        const RunResult r = RunDump(dir, args);
        EXPECT_EQ(r.code, 1);  // the two refused
        const std::string out = dir.file(std::string("out") + (format == std::string("--json") ? ".json" : ".ndjson"));
        std::ofstream(out, std::ios::binary) << r.out;
        outputs.push_back(out);
    }
    // A document the schema must refuse, so that the check is seen to check.
    const std::string wrong = dir.file("wrong.ndjson");
    std::string line = Slurp(outputs[1]).substr(0, Slurp(outputs[1]).find('\n'));
    line.replace(line.find("\"value\":"), 8, "\"value\":-");
    std::ofstream(wrong, std::ios::binary) << line << "\n";

    const auto check = [&](const std::string& file) {
        return test::CheckAgainstSchema(dir, "korvane-dump.schema.json", file);
    };
    for (const std::string& out : outputs) {
        const auto [code, report] = check(out);
        EXPECT_EQ(code, 0) << out << "\n" << report;
    }
    const auto [code, report] = check(wrong);
    EXPECT_EQ(code, 1) << report;
    EXPECT_NE(report.find("value"), std::string::npos) << report;
}

// --- names in and out of UTF-8 ---------------------------------------------

TEST_F(DumpFormat, FileNamesAreShownAsTheyAreWhereUtf8AndEscapedWhereNot) {
    const struct {
        const char* what;
        std::string name;
        std::string text;  // as the text format and standard error show it
        std::string json;  // as the JSON string holds it, in UTF-8
    } cases[] = {
        {"UTF-8", "caf\xC3\xA9.exe", "caf\xC3\xA9.exe", "caf\xC3\xA9.exe"},
        {"a byte that is not UTF-8", "caf\xE9.exe", "caf\\xE9.exe", "caf\xC3\xA9.exe"},
        {"control bytes and DEL", "a\x1B[31m\x7F.exe", "a\\x1B[31m\\x7F.exe", "a\x1B[31m\x7F.exe"},
        {"a C1 control in UTF-8", "x\xC2\x85y.exe", "x\\xC2\\x85y.exe", "x\xC2\x85y.exe"},
        {"a backslash", "a\\b.exe", "a\\x5Cb.exe", "a\\b.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write(c.name, PeBuilder().build());
        const std::string shownDir = dir.path() + "/";
        const RunResult text = RunDump(dir, {"--only=headers", path});
        EXPECT_EQ(text.code, 0);
        EXPECT_EQ(text.out.substr(0, text.out.find('\n', 12) + 1),
                  "File Info\n  File Name:  " + shownDir + c.text + "\n");
        const RunResult json = RunDump(dir, {"--json", "--only=headers", path});
        const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << "valid UTF-8 JSON";
        EXPECT_EQ(doc[0]["fileName"], shownDir + c.json);

        const std::string missing = path + ".missing";
        for (const char* format : {"--only=headers", "--ndjson"}) {
            const RunResult refused = RunDump(dir, {format, missing});
            EXPECT_EQ(refused.code, 1);
            EXPECT_EQ(refused.err, "korvane-dump: " + shownDir + c.text +
                                       ".missing: Could not open file! (No such file or directory)\n");
        }
    }
}

// --- the command line's edges ----------------------------------------------

TEST_F(DumpFormat, UsageEdges) {
    const std::string ok = dir.write("ok.exe", test::DumpSampleImage());
    const std::string dash = dir.write("-dash.exe", test::DumpSampleImage());
    char* const before = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);  // "-dash.exe" is named as it is, relative
    const std::string usage = "Usage: korvane-dump [OPTIONS] FILE...\nTry 'korvane-dump --help'.\n";
    const auto onlyError = [&](const std::string& list) {
        return "korvane-dump: --only takes headers, sections, imports, exports, resources, rich, debug, tls, clr, "
               "overlay, delayimports, relocations, loadconfig, exceptions, layout, signature, hashes, "
               "comma-separated: '" +
               list + "'\n" + usage;
    };
    const std::string headersOfOk = RunDump(dir, {"--only=headers", ok}).out;
    ASSERT_NE(headersOfOk.find("PE Info"), std::string::npos);
    const struct {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string err;  // exactly, where the code is 2
        std::string outStart;
    } cases[] = {
        {"a trailing comma", {"--only", "headers,", ok}, 2, onlyError("headers,"), ""},
        {"a doubled comma", {"--only", "headers,,sections", ok}, 2, onlyError("headers,,sections"), ""},
        {"a leading comma", {"--only=,headers", ok}, 2, onlyError(",headers"), ""},
        {"a lone comma", {"--only=,", ok}, 2, onlyError(","), ""},
        {"a name that starts with - without --",
         {"-dash.exe"},
         2,
         "korvane-dump: unknown option '-dash.exe'\n" + usage,
         ""},
        {"a name that starts with - after --",
         {"--only=headers", "--", "-dash.exe"},
         0,
         "",
         "File Info\n  File Name:  -dash.exe\n"},
        {"-- twice: the second is a file", {"--", "--"}, 1, "", ""},
        {"an option after a file name", {ok, "--only=headers"}, 0, "", headersOfOk},
        {"--json after a file name", {ok, "--json"}, 0, "", "[{\"schemaVersion\":1,"},
        {"--json and --ndjson",
         {"--json", "--ndjson", ok},
         2,
         "korvane-dump: --json and --ndjson cannot be used together\n" + usage,
         ""},
        {"an option with control bytes",
         {"--x\x1B]0;t\x07"},
         2,
         "korvane-dump: unknown option '--x\\x1B]0;t\\x07'\n" + usage,
         ""},
        {"no file", {"--json"}, 2, "korvane-dump: no file given\n" + usage, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunDump(dir, c.args);
        EXPECT_EQ(r.code, c.code);
        if (c.code == 2) {
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
        if (c.outStart == headersOfOk) {
            EXPECT_EQ(r.out, headersOfOk);
        }
    }
    // A lone "-" is standard input, also after "--".
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-"}, {"--", "-"}}) {
        const RunResult r = RunDump(dir, args, ok);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.substr(0, 26), "File Info\n  File Name:  -\n");
    }
    EXPECT_EQ(::chdir(before), 0);
    std::free(before);
}

}  // namespace
}  // namespace korvane
