// korvane-dump diff as a user runs it: its options, its exit status as
// diff(1)'s, its JSON and NDJSON held to the published schema, and real
// pairs from this machine against their output as checked by hand.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "diff/run_diff.h"
#include "diff_support.h"
#include "support/shell_run.h"

namespace korvane::test {
namespace {

struct Ran {
    int code = -1;
    std::string out, err;
};

Ran RunIt(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Ran r;
    r.code = diff::RunDiff(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

class RunDiff : public testing::Test {
protected:
    TempDir dir;
    std::string write(const std::string& name, const DiffImage& image) {
        return dir.write(name, BuildDiffImage(image));
    }
};

TEST_F(RunDiff, TheSameImageIsExitZeroAndSaysSo) {
    const std::string a = write("a.exe", DiffImage()), b = write("b.exe", DiffImage());
    const Ran r = RunIt({a, b});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "--- " + a + "\n+++ " + b + "\n\nNo differences.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunIt({a, a}).code, 0);
}

TEST_F(RunDiff, ADifferenceIsExitOneAndNoiseHiddenIsExitZero) {
    DiffImage stamped;
    stamped.timeDateStamp = 0x5F000000;
    stamped.checkSum = 1;
    const std::string a = write("a.exe", DiffImage()), b = write("b.exe", stamped);
    const Ran shown = RunIt({a, b});
    EXPECT_EQ(shown.code, 1);
    EXPECT_NE(shown.out.find(
                  "PE Info\n  changed  fileHeader.TimeDateStamp: 5E000000 -> 5F000000  (at 00000088 | 00000088)\n"),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(RunIt({"--ignore-timestamps", a, b}).code, 1);  // the checksum still differs
    const Ran quiet = RunIt({a, "--ignore-checksum", "--ignore-timestamps", b});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_NE(quiet.out.find("No differences."), std::string::npos);
    EXPECT_NE(quiet.out.find("Hidden by --ignore-timestamps: 1 difference\n"), std::string::npos);
    EXPECT_NE(quiet.out.find("fileHeader.TimeDateStamp  [hidden by --ignore-timestamps]"), std::string::npos);
}

TEST_F(RunDiff, ARebuiltAndReSignedImageIsTheSameOnceItsIdsAndSignatureAreHidden) {
    DiffImage built, rebuilt;
    built.codeView.emplace();
    built.certificates = {std::vector<std::uint8_t>(40, 0x30)};
    rebuilt.codeView.emplace();
    rebuilt.codeView->age = 2;
    rebuilt.certificates = {std::vector<std::uint8_t>(48, 0x31)};
    const std::string a = write("a.exe", built), b = write("b.exe", rebuilt);
    const Ran shown = RunIt({a, b});
    EXPECT_EQ(shown.code, 1);
    EXPECT_NE(shown.out.find("Debug Directory\n  changed  debug[CODEVIEW].codeView.Age: 1 -> 2"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("Certificate Table\n"), std::string::npos) << shown.out;
    // Each option hides its own noise only.
    EXPECT_EQ(RunIt({"--ignore-debug-ids", a, b}).code, 1);
    EXPECT_EQ(RunIt({"--ignore-signature", a, b}).code, 1);
    const Ran quiet = RunIt({"--ignore-debug-ids", "--ignore-signature", a, b});
    EXPECT_EQ(quiet.code, 0) << quiet.out;
    EXPECT_NE(quiet.out.find("Hidden by --ignore-debug-ids: 1 difference\n"), std::string::npos) << quiet.out;
    // The directory's Size, the file's size, the entry's length and its certificate.
    EXPECT_NE(quiet.out.find("Hidden by --ignore-signature: 4 differences\n"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("debug[CODEVIEW].codeView.Age  [hidden by --ignore-debug-ids]"), std::string::npos);
    EXPECT_NE(quiet.out.find("48  certificates[1].bCertificate (entry)  [hidden by --ignore-signature]"),
              std::string::npos);
    const Ran json = RunIt({"--json", "--ignore-signature", a, b});
    EXPECT_NE(json.out.find("\"ignoreDebugIds\":false,\"ignoreSignature\":true"), std::string::npos) << json.out;
}

TEST_F(RunDiff, UsageErrorsAreTroubleWithTheUsageOnStandardError) {
    const std::string a = write("a.exe", DiffImage());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{},
                                                                                      {a},
                                                                                      {a, a, a},
                                                                                      {"--json", "--ndjson", a, a},
                                                                                      {"--nope", a, a},
                                                                                      {"-", a},
                                                                                      {"--ignore-timestamp", a, a}}) {
        const Ran r = RunIt(args);
        EXPECT_EQ(r.code, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: korvane-dump diff"), std::string::npos) << r.err;
    }
    EXPECT_NE(RunIt({"--nope", a, a}).err.find("korvane-dump diff: unknown option '--nope'\n"), std::string::npos);
    // After --, a name that starts with - is a file.
    const Ran dashed = RunIt({"--", "-x", a});
    EXPECT_EQ(dashed.code, 2);
    EXPECT_NE(dashed.err.find("-x: Could not open file!"), std::string::npos) << dashed.err;
}

TEST_F(RunDiff, HelpNamesEveryOption) {
    const Ran r = RunIt({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--json", "--ndjson", "--ignore-timestamps", "--ignore-checksum", "--ignore-overlay",
                               "--ignore-debug-ids", "--ignore-signature", "--follow-moves", "--help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(RunDiff, AFileRefusedIsTroubleWithTheViewersMessage) {
    const std::string a = write("a.exe", DiffImage());
    const std::string missing = dir.file("missing.exe");
    const std::string shortFile = dir.write("short.exe", std::vector<std::uint8_t>(10, 'M'));
    const Ran gone = RunIt({a, missing});
    EXPECT_EQ(gone.code, 2);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.err, "korvane-dump diff: " + missing + ": Could not open file! (No such file or directory)\n");
    const Ran bad = RunIt({shortFile, a});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err,
              "korvane-dump diff: " + shortFile + ": Not a valid PE file! (shorter than a DOS header (10 bytes))\n");
}

TEST_F(RunDiff, OutputThatCannotBeWrittenIsTrouble) {
    const std::string a = write("a.exe", DiffImage());
    std::ostringstream out, err;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(diff::RunDiff({a, a}, out, err), 2);
    EXPECT_EQ(err.str(), "korvane-dump diff: cannot write the output\n");
}

TEST_F(RunDiff, JsonAndNdjsonMatchThePublishedSchema) {
    DiffImage base, other;
    other.timeDateStamp = 0x5F000000;
    other.dllCharacteristics = 0x0160;
    other.dataName = ".d\"\\\x01\xE9";
    other.extraSections.push_back({".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040});
    other.dlls[0].entries.push_back(ImportEntry::Name("Sleep", 9));
    other.exports.names[1].first = "Beto";
    other.resources[0].data = StringBlockBytes({"Hello", "Wordl"});
    other.overlay = {1, 2, 3};
    other.codeView.emplace();
    other.codeView->age = 7;
    other.certificates = {std::vector<std::uint8_t>(20, 0x30)};
    std::vector<std::uint8_t> noStub = BuildDiffImage(base);
    noStub[0x50] = 1;
    noStub[0x3F0] = 1;
    const std::string a = write("a.exe", base), b = write("b \xFF.exe", other), c = dir.write("c.exe", noStub);
    std::vector<std::string> outputs;
    int n = 0;
    for (const std::vector<std::string>& pair : std::vector<std::vector<std::string>>{{a, b}, {b, a}, {a, a}, {a, c}})
        for (const char* format : {"--json", "--ndjson"})
            for (const bool quiet : {false, true}) {
                std::vector<std::string> args = {format, pair[0], pair[1]};
                if (quiet)
                    args.insert(args.end(), {"--ignore-timestamps", "--ignore-overlay", "--follow-moves",
                                             "--ignore-debug-ids", "--ignore-signature"});
                const Ran r = RunIt(args);
                EXPECT_NE(r.code, 2) << r.err;
                const std::string file =
                    dir.file("out" + std::to_string(n++) + (format == std::string("--json") ? ".json" : ".ndjson"));
                std::ofstream(file, std::ios::binary) << r.out;
                outputs.push_back(file);
            }
    // A document the schema must refuse, so that the check is seen to check.
    const std::string wrong = dir.file("wrong.json");
    std::string doc = Slurp(outputs[0]);
    doc.replace(doc.find("\"kind\":\"changed\""), 16, "\"kind\":\"altered\"");
    std::ofstream(wrong, std::ios::binary) << doc;

    const auto check = [&](const std::string& file) {
        return CheckAgainstSchema(dir, "korvane-dump-diff.schema.json", file);
    };
    for (const std::string& out : outputs) {
        const auto [code, report] = check(out);
        EXPECT_EQ(code, 0) << out << "\n" << report;
    }
    const auto [code, report] = check(wrong);
    EXPECT_EQ(code, 1) << report;
    EXPECT_NE(report.find("altered"), std::string::npos) << report;
}

// Real pairs from this machine (nsis-common, which scripts/install-deps.sh
// installs), their differences checked by hand once and kept as expected
// output beside this test.
struct RealPair {
    const char* a;
    const char* b;
    const char* expected;
    std::vector<std::string> options;
};
const RealPair kRealPairs[] = {
    {"/usr/share/nsis/Plugins/x86-ansi/Banner.dll",
     "/usr/share/nsis/Plugins/x86-unicode/Banner.dll",
     "banner-ansi-unicode.txt",
     {}},
    {"/usr/share/nsis/Plugins/x86-unicode/Banner.dll",
     "/usr/share/nsis/Plugins/amd64-unicode/Banner.dll",
     "banner-x86-amd64.txt",
     {}},
    {"/usr/share/nsis/Plugins/x86-unicode/LangDLL.dll",
     "/usr/share/nsis/Plugins/amd64-unicode/LangDLL.dll",
     "langdll-x86-amd64-follow-moves.txt",
     {"--follow-moves"}},
    {"/usr/share/nsis/Plugins/x86-ansi/LangDLL.dll",
     "/usr/share/nsis/Plugins/x86-unicode/LangDLL.dll",
     "langdll-ansi-unicode.ndjson",
     {"--ndjson"}},
};

TEST(RunDiffRealPairs, MatchTheirOutputCheckedByHand) {
    for (const RealPair& p : kRealPairs) {
        if (!FileExists(p.a) || !FileExists(p.b)) GTEST_SKIP() << "nsis-common is not installed";
        std::vector<std::string> args = p.options;
        args.insert(args.end(), {p.a, p.b});
        const Ran r = RunIt(args);
        EXPECT_EQ(r.code, 1) << r.err;
        const std::string expected = std::string(KORVANE_SOURCE_DIR) + "/tests/diff/expected/" + p.expected;
        EXPECT_EQ(r.out, Slurp(expected)) << p.expected;
    }
}

}  // namespace
}  // namespace korvane::test
