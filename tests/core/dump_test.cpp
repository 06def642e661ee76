// korvane-dump: its two formats, its refusals and exit codes, and damaged
// images, through the same walk the program runs (and the program itself
// where its exit code is the point).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/image_file.h"
#include "model/imports/import_walk.h"
#include "pe/flags.h"
#include "pe/number_text.h"
#include "pe/offsets.h"
#include "platform/file/file.h"
#include "support/dump_run.h"
#include "support/dump_sample.h"
#include "support/generic_printer.h"

namespace korvane {
namespace {

using test::AddImports;
using test::DllSpec;
using test::DumpOutput;
using test::ExportSpec;
using test::ImportEntry;
using test::PeBuilder;
using test::Quoted;
using test::RunDump;
using test::RunResult;
using test::Slurp;

// The document as any JSON reader takes it: strict UTF-8, nothing after it.
nlohmann::json Json(const std::string& text) {
    // A malformed document is recorded as a failure here, with its first 200 characters. The parse
    // below is told not to throw, so it then hands back a discarded value instead of raising a
    // parse error from inside the helper.
    EXPECT_TRUE(nlohmann::json::accept(text)) << text.substr(0, 200);
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

// A value of another type comes back as a marker text instead of raising the library's type error,
// so a wrong type shows up as a plain mismatch in the EXPECT_EQ that called this.
std::string Str(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : "(not a string)"; }

class Dump : public ::testing::Test {
protected:
    // googletest makes a new fixture object for each test, so the directory member is not carried
    // from one test to the next, and names such as a.exe can be used again in many of them.
    test::TempDir dir;
};

// --- the text format -------------------------------------------------------

constexpr char kSampleText[] = R"(File Info
  File Name:  PATH
  File Size:  00001200

PE Info
  Machine:                  14C-INTEL 80386 or better
  Number Of Sections:       00000003
  Size Of Optional Header:  000000E0
  Characteristics:          0000010F
  EntryPoint:               00001010
  Section Alignment:        00001000
  File Alignment:           00000200
  Size of Image:            00005000
  Size of Headers:          00000400
  Image Base:               00400000

Headers
  Layout:               PE32
  ImageBase:            00400000  (4194304)
  Characteristics:      0000010F  RELOCS_STRIPPED | EXECUTABLE_IMAGE | LINE_NUMS_STRIPPED | LOCAL_SYMS_STRIPPED | 32BIT_MACHINE
  DllCharacteristics:   00000000
  NumberOfRvaAndSizes:  00000010

Data Directories
  Index  Name                     Virtual Address  Size
  0      Export Table             00000000         00000000
  1      Import Table             00003000         00000078
  2      Resource Table           00000000         00000000
  3      Exception Table          00000000         00000000
  4      Certificate Table        00000000         00000000
  5      Base Relocation Table    00000000         00000000
  6      Debug                    00000000         00000000
  7      Architecture             00000000         00000000
  8      Global Ptr               00000000         00000000
  9      TLS Table                00000000         00000000
  10     Load Config Table        00000000         00000000
  11     Bound Import             00000000         00000000
  12     IAT                      00000000         00000000
  13     Delay Import Descriptor  00000000         00000000
  14     CLR Runtime Header       00000000         00000000
  15     Reserved                 00000000         00000000

Converter (EntryPoint)
  Original RVA:  00001010
  Offset:        00000410

Section Headers
  Name      Virtual Size  Virtual Offset  Raw Size  Raw Offset  Characteristics
  .text     00001A1C      00001000        00000200  00000400    60000020
  résumé    00000100      00002000        00000200  00000600    40000040
  .idata    00000154      00003000        00000200  00001000    C0000040

Section Flags
  Name      Characteristics
  .text     60000020  CNT_CODE | MEM_EXECUTE | MEM_READ
  résumé    40000040  CNT_INITIALIZED_DATA | MEM_READ
  .idata    C0000040  CNT_INITIALIZED_DATA | MEM_READ | MEM_WRITE

Section Entropy
  Name      Entropy (bits per byte)
  .text     0.000
  résumé    0.000
  .idata    2.651
  Overlay entropy:

Import Table
  KERNEL32.dll
    functions:
      GetModuleHandleA
      ExitProcess
    descriptor:
      DllName:             KERNEL32.dll
      OriginalFirstThunk:  0000309C
      TimeDateStamp:       00000011
      ForwarderChain:      00000022
      Name:                000030B4
      FirstThunk:          000030A8
    thunks:
      Hint/Name Array  Hint      Name                              Import Address Table
      00003078         00000005  ExitProcess                       00003078
      00003088         00000007  GetModuleHandleA                  00003088
  USER32.dll
    functions:
      16
      MessageBoxA
    descriptor:
      DllName:             USER32.dll
      OriginalFirstThunk:  000030D4
      TimeDateStamp:       00000000
      ForwarderChain:      FFFFFFFF
      Name:                000030E8
      FirstThunk:          000030E0
    thunks:
      Hint/Name Array  Hint      Name                              Import Address Table
      000030C4         000001BD  MessageBoxA                       77D50000
      80000010                   16
  empty.dll
  KERNEL32.dll
    functions:
      Sleep
    descriptor:
      DllName:             KERNEL32.dll
      OriginalFirstThunk:  0000309C
      TimeDateStamp:       00000011
      ForwarderChain:      00000022
      Name:                000030B4
      FirstThunk:          000030A8
    thunks:
      Hint/Name Array  Hint      Name                              Import Address Table
      00003078         00000005  ExitProcess                       00003078
      00003088         00000007  GetModuleHandleA                  00003088
  café.dll
    functions:
      naïve
    descriptor:
      DllName:             café.dll
      OriginalFirstThunk:  00003138
      TimeDateStamp:       00000000
      ForwarderChain:      00000000
      Name:                00003148
      FirstThunk:          00003140
    thunks:
      Hint/Name Array  Hint      Name                              Import Address Table
      00003130         00000001  naïve                             00003130

Export Table
  Characteristics:
  TimeDateStamp:
  MajorVersion:
  MinorVersion:
  Name:
  DllName:
  Base:
  NumberOfFunctions:
  NumberOfNames:
  AddressOfFunctions:
  AddressOfNames:
  AddressOfNameOrdinals:
  exports:
    Ordinal  RVA         Name                              Forwarder

Resources
)";

// The Directories page's structures, each a part after the first four's,
// which print as they always did.
constexpr char kSampleDirectoriesText[] = R"(
Rich Header
  Rich Header:  absent

Debug Directory
  Debug Directory:  absent

TLS Directory
  TLS Directory:  absent

CLR Header
  CLR Header:  absent

Overlay
  Overlay:                absent
  End Of Sections' Data:  00001200

Delay-Load Imports
  State:  absent
  VirtualAddress:  00000000
  Size:            00000000
  DLLs:            0
  Functions:       0

Base Relocations
  State:  absent
  VirtualAddress:  00000000
  Size:            00000000
  Blocks:          0
  Entries:         0
  Block Table:
    Page RVA  Size Of Block  Entries  File Offset  Types

Load Config
  State:  absent

Exceptions
  State:  absent
  VirtualAddress:  00000000
  Size:            00000000
)";

TEST_F(Dump, TheTextFormatOfTheSampleIsExactlyThis) {
    const std::string path = dir.write("sample.exe", test::DumpSampleImage());
    std::string expected = std::string(kSampleText) + kSampleDirectoriesText;
    expected.replace(expected.find("PATH"), 4, path);
    EXPECT_EQ(DumpOutput(path, false), expected);
}

TEST_F(Dump, TwoFilesAreSeparatedByOneBlankLineAndOnlyChoosesParts) {
    const std::string a = dir.write("a.exe", test::DumpSampleImage());
    const RunResult both = RunDump(dir, {"--only", "sections", a, a});
    EXPECT_EQ(both.code, 0);
    const std::string one = "File Info\n  File Name:  " + a +
                            "\n  File Size:  00001200\n\nSection Headers\n"
                            "  Name      Virtual Size  Virtual Offset  Raw Size  Raw Offset  Characteristics\n"
                            "  .text     00001A1C      00001000        00000200  00000400    60000020\n"
                            "  résumé    00000100      00002000        00000200  00000600    40000040\n"
                            "  .idata    00000154      00003000        00000200  00001000    C0000040\n"
                            "\nSection Flags\n"
                            "  Name      Characteristics\n"
                            "  .text     60000020  CNT_CODE | MEM_EXECUTE | MEM_READ\n"
                            "  résumé    40000040  CNT_INITIALIZED_DATA | MEM_READ\n"
                            "  .idata    C0000040  CNT_INITIALIZED_DATA | MEM_READ | MEM_WRITE\n"
                            "\nSection Entropy\n"
                            "  Name      Entropy (bits per byte)\n"
                            "  .text     0.000\n"
                            "  résumé    0.000\n"
                            "  .idata    2.651\n"
                            "  Overlay entropy:\n";
    EXPECT_EQ(both.out, one + "\n" + one);

    const std::string headersAndImports = RunDump(dir, {"--only=headers,imports", a}).out;
    EXPECT_NE(headersAndImports.find("\nPE Info\n"), std::string::npos);
    EXPECT_NE(headersAndImports.find("\nConverter (EntryPoint)\n"), std::string::npos);
    EXPECT_NE(headersAndImports.find("\nImport Table\n"), std::string::npos);
    EXPECT_EQ(headersAndImports.find("Section Headers"), std::string::npos);
}

// Rows kept from one file's tables are written over for the next, and the
// lines kept for a file without exports are not those of one with them: a
// file shows the same, alone or after a longer table of another kind of rows.
TEST_F(Dump, AFileShowsTheSameAloneAndAfterAnother) {
    PeBuilder big;
    AddImports(big, {{"big.dll",
                      {ImportEntry::Name(std::string(40, 'F'), 3), ImportEntry::Name("G", 4),
                       ImportEntry::Name(std::string(20, 'H'), 5)}}});
    PeBuilder small;
    AddImports(small, {{"s.dll", {ImportEntry::Ordinal(7)}}});
    const std::string a = dir.write("big.exe", big.build());
    const std::string b = dir.write("small.exe", small.build());
    const std::string withExports = dir.write("exports.dll", test::ExportSampleImage());
    for (const bool ndjson : {false, true}) {
        SCOPED_TRACE(ndjson);
        const auto run = [&](std::vector<std::string> files) {
            if (ndjson) files.insert(files.begin(), "--ndjson");
            return RunDump(dir, files).out;
        };
        const std::string bigAlone = run({a});
        const std::string smallAlone = run({b});
        const std::string gap = ndjson ? "" : "\n";
        ASSERT_NE(smallAlone.find("s.dll"), std::string::npos);
        EXPECT_EQ(run({a, b, a}), bigAlone + gap + smallAlone + gap + bigAlone);
        const std::string exportsAlone = run({withExports});
        EXPECT_EQ(run({withExports, a, withExports, b}),
                  exportsAlone + gap + bigAlone + gap + exportsAlone + gap + smallAlone);
    }
}

// A run keeps the flag names of up to 4096 section values from file to file;
// a file after one that leaves more, or just that many, shows the same.
TEST_F(Dump, SectionFlagsShowTheSameAfterAFileOfManyValuesOnEitherSideOfWhatARunKeeps) {
    PeBuilder after;
    for (const std::uint32_t value : {0u, 4095u * 0x10001u, 0x60000020u})
        after.addSection({"s", 0x10, 0x1000, 0, 0, value});
    const std::string b = dir.write("after.exe", after.build());
    for (const std::uint32_t values : {4096u, 4097u}) {
        SCOPED_TRACE(values);
        PeBuilder many;
        for (std::uint32_t i = 0; i < values; ++i) many.addSection({"s", 0x10, 0x1000, 0, 0, i * 0x10001u});
        const std::string a = dir.write("many.exe", many.build());
        const std::string aAlone = RunDump(dir, {"--only=sections", a}).out;
        const std::string bAlone = RunDump(dir, {"--only=sections", b}).out;
        ASSERT_NE(bAlone.find("CNT_CODE | MEM_EXECUTE | MEM_READ"), std::string::npos);
        EXPECT_EQ(RunDump(dir, {"--only=sections", a, b, a, b}).out,
                  aAlone + "\n" + bAlone + "\n" + aAlone + "\n" + bAlone);
    }
}

// A run builds each file's import tree in the memory of the one before,
// unless that one grew past what a run keeps (a megabyte): a file after a
// smaller tree or a larger one, kept or dropped, shows the same as alone.
TEST_F(Dump, ImportsShowTheSameAfterAFileOfMoreOrFewerOrLongerImports) {
    PeBuilder after;
    AddImports(after, {{"B.dll", {ImportEntry::Name("f", 1), ImportEntry::Ordinal(7)}},
                       {"C.dll", {ImportEntry::Name("g", 2)}}});
    const std::string b = dir.write("after.exe", after.build());
    // The two lengths put the tree on either side of the megabyte: 600 names of about 2000
    // characters make some 1.2 million, while 600 of about 8 stay far below.
    for (const std::size_t nameLength : {std::size_t{8}, std::size_t{2000}}) {
        SCOPED_TRACE(nameLength);
        // 600 names: 5 KB of text, or 1.2 MB.
        std::vector<DllSpec> dlls;
        for (int d = 0; d < 3; ++d) {
            DllSpec dll{"A" + std::to_string(d) + ".dll", {}};
            // The letter differs by DLL and the number by function, so no name occurs twice and a
            // text left over from another DLL or file could not pass for the right one.
            for (int f = 0; f < 200; ++f)
                dll.entries.push_back(ImportEntry::Name(std::string(nameLength, 'a' + d) + std::to_string(f), 3));
            dlls.push_back(std::move(dll));
        }
        PeBuilder before;
        AddImports(before, dlls, 0x3000, 0x1000);
        const std::string a = dir.write("before.exe", before.build());
        const std::string aAlone = RunDump(dir, {"--only=imports", a}).out;
        const std::string bAlone = RunDump(dir, {"--only=imports", b}).out;
        // The second DLL of the small file is looked for, so the tree is known to reach past its
        // first item before the runs are compared.
        ASSERT_NE(bAlone.find("\n  C.dll\n"), std::string::npos) << bAlone;
        // With 600 names the output must be longer than their bare letters, 1,200,000 characters
        // in the larger case. If names were cut or dropped, the tree might not reach the size this
        // test is about.
        ASSERT_GT(aAlone.size(), 600 * nameLength);
        // The order covers small after large, large after small, and at the end small after small,
        // where the tree's memory was last used by a file of the same size.
        EXPECT_EQ(RunDump(dir, {"--only=imports", a, b, a, b, b}).out,
                  aAlone + "\n" + bAlone + "\n" + aAlone + "\n" + bAlone + "\n" + bAlone);
    }
}

// A run keeps the walk's lists of descriptors for up to 4096 of them from
// file to file: a file after one of just that many, or one more, shows the
// same as alone, its DLLs of one name all showing the first one's panel.
TEST_F(Dump, ImportsShowTheSameAfterAFileOfDescriptorsOnEitherSideOfWhatARunKeeps) {
    PeBuilder after;
    // B.dll stands on both sides of A.dll, so the walk must find the first B.dll again and not
    // merely look at the descriptor just before. Leftovers of the earlier file's lists would
    // disturb exactly that.
    AddImports(after, {{"B.dll", {ImportEntry::Name("f", 1)}},
                       {"A.dll", {ImportEntry::Name("g", 2)}},
                       {"B.dll", {ImportEntry::Name("h", 3)}}});
    const std::string b = dir.write("after.exe", after.build());
    const std::string bAlone = RunDump(dir, {"--only=imports", b}).out;
    const std::size_t firstB = bAlone.find("\n  B.dll\n");
    ASSERT_NE(firstB, std::string::npos) << bAlone;
    // The search starts one character past the first hit, so it must find another item. This
    // proves that both DLLs of the one name are listed, which the later comparisons take for
    // granted.
    ASSERT_NE(bAlone.find("\n  B.dll\n", firstB + 1), std::string::npos) << bAlone;
    for (const int count : {4096, 4097}) {
        SCOPED_TRACE(count);
        std::vector<DllSpec> dlls;
        // Five DLL names take turns over thousands of descriptors, so most items share a name with
        // an earlier one, while the function names n0, n1 and so on are all different.
        for (int d = 0; d < count; ++d)
            dlls.push_back({"D" + std::to_string(d % 5) + ".dll", {ImportEntry::Name("n" + std::to_string(d), 1)}});
        PeBuilder before;
        AddImports(before, dlls, 0x3000, 0x1000);
        const std::string a = dir.write("before.exe", before.build());
        const std::string aAlone = RunDump(dir, {"--only=imports", a}).out;
        // The last descriptor's function, n4095 or n4096, must be in the output, so the walk is
        // known to have gone through the full count and not stopped at the limit.
        ASSERT_NE(aAlone.find("n" + std::to_string(count - 1) + "\n"), std::string::npos);
        EXPECT_EQ(RunDump(dir, {"--only=imports", a, b, a, b}).out,
                  aAlone + "\n" + bAlone + "\n" + aAlone + "\n" + bAlone);
    }
}

// Names are copied in moves of 4, 8 and 16 bytes by their length: every
// length on either side of each, and past the Name column's 32, comes out
// whole in its function line and its thunk row.
TEST_F(Dump, NamesOfEveryLengthAroundEachCopySizeAreShownWhole) {
    std::vector<ImportEntry> entries;
    for (std::size_t n = 0; n <= 34; ++n) {
        std::string name;
        for (std::size_t i = 0; i < n; ++i) name += static_cast<char>('a' + (n + i) % 26);
        entries.push_back(ImportEntry::Name(name, static_cast<std::uint16_t>(n)));
    }
    PeBuilder pe;
    AddImports(pe, {{"L.dll", entries}});
    const std::string text = DumpOutput(dir.write("lengths.exe", pe.build()), false);
    for (const ImportEntry& e : entries) {
        SCOPED_TRACE(e.name.size());
        // The empty name's item, the last, is an empty line: no line ends in spaces.
        EXPECT_NE(text.find(e.name.empty() ? std::string("\n\n    descriptor:\n") : "\n      " + e.name + "\n"),
                  std::string::npos);
        const std::string pad(e.name.size() < 32 ? 32 - e.name.size() + 2 : 2, ' ');
        char hint[16];
        std::snprintf(hint, sizeof hint, "%08X", e.hint);
        const std::size_t row = text.find(std::string(hint) + "  " + e.name + pad);
        ASSERT_NE(row, std::string::npos) << text;
        // Then the address table's entry, and the end of the line.
        const std::string address = text.substr(row + 10 + e.name.size() + pad.size(), 9);
        EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), 8u) << address;
        EXPECT_EQ(address.back(), '\n');
    }
}

// Bytes of the image that a terminal or a line-based diff would trip on.
std::vector<std::uint8_t> OddNameImage() {
    // The section name holds a tab, the function name a carriage return, and the DLL name a
    // newline, a quote, a backslash and bytes from 7F up, so one image tries the escapes in three
    // places.
    PeBuilder pe;
    pe.addSection({"a\tb", 0x100, 0x1000, 0x200, 0x400, 0});
    AddImports(pe, {{std::string("a\nb\"c\\d\x01\x7F\x85\xFF", 12), {ImportEntry::Name("f\r", 1)}}}, 0x3000, 0x1000);
    return pe.build();
}

// No text line ends in spaces: an image's text that ends in spaces shows
// each of them as \x20, as the other bytes a terminal would hide, and an
// empty item is an empty line. Names ending in one space, of spaces only,
// empty and with a space inside, in every place a name shows; the DLLs' own
// look at all their names together, taken with and without a byte that
// needs escaping among them. JSON keeps every name as it is.
TEST_F(Dump, NoLineEndsInSpacesWhateverTheNamesEndIn) {
    const std::vector<ImportEntry> names = {ImportEntry::Name("f ", 1), ImportEntry::Name("  ", 2),
                                            ImportEntry::Name("", 3), ImportEntry::Name("a b", 4),
                                            ImportEntry::Name("g", 5)};
    std::vector<ImportEntry> escaped = names;
    escaped.push_back(ImportEntry::Name("e\x01", 6));
    PeBuilder pe;
    for (const char* name : {"a ", "   ", "", "a b", "\x01 "}) pe.addSection({name, 0x100, 0, 0, 0, 0x60000020});
    AddImports(pe, {{"k ", names}, {"", {ImportEntry::Name("h", 7)}}, {"esc.dll", escaped}}, 0x3000, 0x1000);
    ExportSpec spec;
    spec.functions = {0x1010, 0x1020};
    spec.forwarders = {{1, "N.f "}};
    spec.names = {{"e ", 0}};
    AddExports(pe, spec);
    const std::string path = dir.write("spaces.exe", pe.build());
    const std::string text = DumpOutput(path, false);

    for (std::size_t from = 0, nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        EXPECT_TRUE(nl == from || text[nl - 1] != ' ') << "line " << text.substr(from, nl - from);
    // A section row: `shown` of `width` columns in Name's eight (a longer one runs on), then the numbers.
    const auto row = [](const std::string& shown, std::size_t width) {
        return "\n  " + shown + std::string(std::max<std::size_t>(width, 8) - width + 2, ' ') +
               "00000100      00000000        00000000  00000000    60000020\n";
    };
    for (const std::string& line : {
             // Section Headers, then Section Flags: an escape takes four columns.
             row("a\\x20", 5),
             row("\\x20\\x20\\x20", 12),
             row("", 0),
             row("a b", 3),
             row("\\x01\\x20", 8),
             std::string("\n  a\\x20     60000020  CNT_CODE"),
             std::string("\n  \\x20\\x20\\x20  60000020  CNT_CODE"),
             // A DLL item, its function items and its panel.
             std::string("\n  k\\x20\n    functions:\n      g\n      a b\n\n      \\x20\\x20\n      f\\x20\n"),
             std::string("\n      DllName:             k\\x20\n"),
             "00000001  f\\x20" + std::string(29, ' '),
             "00000002  \\x20\\x20" + std::string(26, ' '),
             "00000004  a b" + std::string(31, ' '),
             // The DLL of no name, and the DLL whose names are looked at one by one.
             std::string("\n\n    functions:\n      h\n"),
             std::string("\n    functions:\n      e\\x01\n      g\n      a b\n\n      \\x20\\x20\n      f\\x20\n"),
             // An export's name ending its row, and a forwarder.
             std::string("\n    1        00001010    e\\x20\n"),
             std::string("N.f\\x20\n"),
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // The same whether the DLL's names are written at once or one by one.
    EXPECT_EQ(text, test::PrintedBy({path}, false, true));

    const nlohmann::json doc = Json(DumpOutput(path, true));
    const nlohmann::json& dll = doc[0]["imports"]["dlls"][0];
    EXPECT_EQ(Str(dll["name"]), "k ");
    EXPECT_EQ(dll["functions"], (nlohmann::json{"g", "a b", "", "  ", "f "}));
    EXPECT_EQ(Str(dll["descriptor"]["thunks"][0]["Name"]), "f ");
    EXPECT_EQ(Str(doc[0]["imports"]["dlls"][1]["name"]), "");
    EXPECT_EQ(Str(doc[0]["sections"][1]["Name"]), "   ");
    EXPECT_EQ(Str(doc[0]["exports"]["rows"][0]["name"]), "e ");
    EXPECT_EQ(Str(doc[0]["exports"]["rows"][1]["forwarder"]), "N.f ");
}

// A DLL's function items are written a batch of 8192 at a time; an item
// that ends in a space or is empty is written on its own wherever it falls:
// first, last, and on each side of a batch's edge.
TEST_F(Dump, FunctionItemsEndingInSpacesAreShownSoOnEachSideOfABatchesEdge) {
    constexpr std::size_t kItems = 8192 * 2 + 1;
    // Display order is the lookup table's, backwards.
    const auto at = [](std::size_t shown) { return kItems - 1 - shown; };
    std::vector<ImportEntry> entries;
    for (std::size_t i = 0; i < kItems; ++i) entries.push_back(ImportEntry::Name("n" + std::to_string(i), 1));
    for (const std::size_t shown : {std::size_t{0}, std::size_t{8191}, std::size_t{8192}, kItems - 1})
        entries[at(shown)].name = "s" + std::to_string(shown) + " ";
    entries[at(8193)].name = "";
    PeBuilder pe;
    AddImports(pe, {{"big.dll", entries}}, 0x3000, 0x1000);
    const std::string path = dir.write("batches.exe", pe.build());
    const std::string text = DumpOutput(path, false, dump::PartBit("imports"));
    const std::size_t from = text.find("    functions:\n") + 15, to = text.find("    descriptor:\n");
    ASSERT_LT(from, to);
    std::vector<std::string> lines;
    for (std::size_t p = from, nl; (nl = text.find('\n', p)) < to; p = nl + 1) lines.push_back(text.substr(p, nl - p));
    ASSERT_EQ(lines.size(), kItems);
    for (std::size_t shown = 0; shown < kItems; ++shown) {
        const std::string& name = entries[at(shown)].name;
        const std::string expected = name.empty()         ? ""
                                     : name.back() == ' ' ? "      " + name.substr(0, name.size() - 1) + "\\x20"
                                                          : "      " + name;
        if (lines[shown] != expected) ADD_FAILURE() << shown << ": " << lines[shown];
    }
    EXPECT_EQ(text, test::PrintedBy({path}, false, true, dump::PartBit("imports")));
}

TEST_F(Dump, ControlCharactersAndTheBackslashAreEscapedInTextAndJson) {
    const std::string path = dir.write("odd.exe", OddNameImage());
    const std::string text = DumpOutput(path, false);
    // The quote stays as it is in text, and the backslash is escaped so that a name which spells
    // out an escape cannot be taken for one. Byte 85 is escaped because 80 to 9F are control
    // characters in Latin-1, while FF is a letter and comes out as the UTF-8 pair C3 BF.
    EXPECT_NE(text.find("\n  a\\x0Ab\"c\\x5Cd\\x01\\x7F\\x85\xC3\xBF\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n      f\\x0D\n"), std::string::npos);
    // The escape takes four columns of the Name column's eight.
    EXPECT_NE(text.find("\n  a\\x09b    00000100      00001000"), std::string::npos) << text;

    const nlohmann::json doc = Json(DumpOutput(path, true));
    const nlohmann::json& dll = doc[0]["imports"]["dlls"][0];
    // Each byte one Latin-1 character, in UTF-8.
    EXPECT_EQ(Str(dll["name"]), "a\nb\"c\\d\x01\x7F\xC2\x85\xC3\xBF");
    // Parsing undoes JSON's own escapes, so the names must come back with their control
    // characters, and without the text format's backslash forms.
    EXPECT_EQ(Str(dll["functions"][0]), "f\r");
    EXPECT_EQ(Str(doc[0]["sections"][0]["Name"]), "a\tb");
}

// Names are checked eight bytes at a time for anything to escape: every kind
// of byte, on each side of each class's edge (text's and JSON's), at the
// start, the end, and either side of the eighth byte, must come out as the
// byte alone would.
TEST_F(Dump, EachByteOfANameIsShownTheSameWhereverItFalls) {
    const auto shown = [](unsigned char b) -> std::pair<std::string, std::size_t> {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (b < 0x20 || b == '\\' || (b >= 0x7F && b < 0xA0)) return {{'\\', 'x', kHex[b >> 4], kHex[b & 0xF]}, 4};
        if (b >= 0xA0) return {{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))}, 1};
        return {std::string(1, static_cast<char>(b)), 1};
    };
    struct Case {
        std::string name, text;
        std::size_t width;
        std::string utf8;  // the name as JSON holds it: each byte a Latin-1 character
    };
    std::vector<Case> cases;
    for (const unsigned char b :
         {0x01, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x5B, 0x5C, 0x5D, 0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xFF})
        for (const std::size_t length : {1u, 7u, 8u, 9u, 16u, 17u})
            for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, length - 1}) {
                if (at >= length) continue;
                Case c{std::string(length, 'n'), "", length - 1, ""};
                c.name[at] = static_cast<char>(b);
                // A space at the end is shown as \x20: no line ends in spaces.
                const auto [one, width] =
                    b == ' ' && at == length - 1 ? std::pair<std::string, std::size_t>{"\\x20", 4} : shown(b);
                c.text = std::string(at, 'n') + one + std::string(length - 1 - at, 'n');
                c.width += width;
                c.utf8 =
                    std::string(at, 'n') +
                    (b < 0x80 ? std::string(1, static_cast<char>(b))
                              : std::string{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))}) +
                    std::string(length - 1 - at, 'n');
                cases.push_back(c);
            }
    // One DLL of the same name for each, so that each thunk table is its own.
    std::vector<test::DllSpec> dlls;
    for (const Case& c : cases) dlls.push_back({c.name, {ImportEntry::Name(c.name, 1)}});
    PeBuilder pe;
    AddImports(pe, dlls, 0x3000, 0x1000);
    const std::string path = dir.write("bytes.exe", pe.build());
    const std::string text = DumpOutput(path, false, dump::PartBit("imports"));
    const nlohmann::json doc = Json(DumpOutput(path, true, dump::PartBit("imports")));
    ASSERT_EQ(doc[0]["imports"]["dlls"].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_NE(text.find("\n  " + c.text + "\n    functions:\n      " + c.text + "\n"), std::string::npos);
        // The Name column 32 wide, or as wide as a longer name shows, then the address table.
        const std::string row =
            "00000001  " + c.text + std::string(std::max<std::size_t>(c.width, 32) - c.width + 2, ' ');
        EXPECT_NE(text.find(row), std::string::npos) << row;
        // The panel's field line, which like every line does not end in spaces.
        std::string field = "\n      DllName:             " + c.text;
        while (field.back() == ' ') field.pop_back();
        EXPECT_NE(text.find(field + "\n      OriginalFirstThunk:"), std::string::npos) << field;
        const nlohmann::json& dll = doc[0]["imports"]["dlls"][i];
        EXPECT_EQ(Str(dll["name"]), c.utf8);
        EXPECT_EQ(Str(dll["functions"][0]), c.utf8);
        EXPECT_EQ(Str(dll["descriptor"]["thunks"][0]["Name"]), c.utf8);
        EXPECT_EQ(Str(dll["descriptor"]["thunks"][0]["Hint"]["text"]), "00000001");
    }
}

// A DLL's names are looked at together, sixteen bytes at a time, and its
// thunk rows trust that look: one byte to escape, at either side of each
// sixteenth byte of all the names run together, or none, is shown right in
// every function line and thunk row of its DLL.
TEST_F(Dump, OneByteToEscapeAmongADllsNamesIsShownWhereverItFalls) {
    struct Odd {
        unsigned char byte;
        std::string text;
        std::size_t width;
    };
    const std::vector<Odd> odds = {{0, "", 0},         {'\\', "\\x5C", 4}, {0x7F, "\\x7F", 4},
                                   {0x1F, "\\x1F", 4}, {0x80, "\\x80", 4}, {0xE9, "\xC3\xA9", 1}};
    struct Name {
        std::string bytes, text;
        std::size_t width;
    };
    std::vector<std::vector<Name>> cases;
    for (const std::size_t total : {15u, 16u, 17u, 31u, 32u, 33u, 48u, 49u})
        for (const Odd& odd : odds)
            for (const std::size_t at :
                 {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{31}, std::size_t{32}, total - 1}) {
                if (at >= total || (odd.byte == 0 && at != 0)) continue;
                // Three names run together in table order: the last takes what is left.
                const std::size_t lengths[3] = {total / 3, total / 3, total - 2 * (total / 3)};
                std::vector<Name> names;
                std::size_t from = 0;
                for (const std::size_t n : lengths) {
                    Name name{std::string(n, 'a' + static_cast<char>(names.size())), "", n};
                    name.text = name.bytes;
                    if (odd.byte != 0 && at >= from && at < from + n) {
                        name.bytes[at - from] = static_cast<char>(odd.byte);
                        name.text = name.bytes.substr(0, at - from) + odd.text + name.bytes.substr(at - from + 1);
                        name.width += odd.width - 1;
                    }
                    names.push_back(name);
                    from += n;
                }
                cases.push_back(names);
            }
    std::vector<test::DllSpec> dlls;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        test::DllSpec dll{"D" + std::to_string(i) + ".dll", {}};
        for (std::size_t k = 0; k < cases[i].size(); ++k)
            dll.entries.push_back(ImportEntry::Name(cases[i][k].bytes, static_cast<std::uint16_t>(k + 1)));
        dlls.push_back(dll);
    }
    PeBuilder pe;
    AddImports(pe, dlls, 0x3000, 0x1000);
    const std::string text = DumpOutput(dir.write("odd-names.exe", pe.build()), false, dump::PartBit("imports"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::vector<Name>& names = cases[i];
        SCOPED_TRACE(names[0].text + "|" + names[1].text + "|" + names[2].text);
        // The tree shows them last first.
        const std::string lines =
            "      " + names[2].text + "\n      " + names[1].text + "\n      " + names[0].text + "\n";
        const std::size_t at = text.find("\n  D" + std::to_string(i) + ".dll\n    functions:\n" + lines);
        ASSERT_NE(at, std::string::npos);
        const std::string dll = text.substr(at, text.find("\n  D", at + 1) - at);
        for (std::size_t k = 0; k < names.size(); ++k) {
            char hint[17];  // up to 16 digits of a size_t
            std::snprintf(hint, sizeof hint, "%08zX", k + 1);
            const std::string row = std::string(hint) + "  " + names[k].text +
                                    std::string(std::max<std::size_t>(names[k].width, 32) - names[k].width + 2, ' ');
            EXPECT_NE(dll.find(row), std::string::npos) << row;
        }
    }
}

// --- the JSON format -------------------------------------------------------

TEST_F(Dump, TheJsonDocumentCarriesEveryTextWithItsValue) {
    const std::string a = dir.write("a.exe", test::DumpSampleImage());
    const nlohmann::json doc = Json(DumpOutput(a, true));
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const nlohmann::json& f = doc[0];
    EXPECT_EQ(Str(f["fileName"]), a);
    EXPECT_EQ(Str(f["fileSize"]["text"]), "00001200");
    EXPECT_EQ(f["fileSize"]["value"].get<std::uint64_t>(), 0x1200u);
    EXPECT_FALSE(f.contains("warning"));
    // What no page shows as a field: the layout, ImageBase in decimal, flag names, the directories.
    const nlohmann::json& h = f["headers"];
    EXPECT_EQ(Str(h["layout"]), "PE32");
    EXPECT_EQ(Str(h["ImageBase"]["decimal"]), "4194304");
    EXPECT_EQ(h["Characteristics"]["value"].get<std::uint64_t>(), 0x10Fu);
    EXPECT_EQ(h["Characteristics"]["flags"],
              nlohmann::json({"RELOCS_STRIPPED", "EXECUTABLE_IMAGE", "LINE_NUMS_STRIPPED", "LOCAL_SYMS_STRIPPED",
                              "32BIT_MACHINE"}));
    EXPECT_EQ(h["DllCharacteristics"]["flags"], nlohmann::json::array());
    ASSERT_EQ(f["dataDirectories"].size(), 16u);
    EXPECT_EQ(Str(f["dataDirectories"][1]["Name"]), "Import Table");
    EXPECT_EQ(f["dataDirectories"][1]["VirtualAddress"]["value"].get<std::uint64_t>(), 0x3000u);
    EXPECT_EQ(f["sectionFlags"][0]["Characteristics"]["flags"],
              nlohmann::json({"CNT_CODE", "MEM_EXECUTE", "MEM_READ"}));

    const nlohmann::json& pe = f["peInfo"];
    EXPECT_EQ(pe.size(), 10u);
    EXPECT_EQ(Str(pe["Machine"]["text"]), "14C-INTEL 80386 or better");
    EXPECT_EQ(pe["Machine"]["value"].get<std::uint64_t>(), 0x14Cu);
    for (const auto& [name, field] : pe.items()) {
        if (name == "Machine") continue;
        EXPECT_EQ(field["value"].get<std::uint64_t>(), std::stoull(Str(field["text"]), nullptr, 16)) << name;
    }
    EXPECT_EQ(pe["AddressOfEntryPoint"]["value"].get<std::uint64_t>(), 0x1010u);
    EXPECT_EQ(Str(f["entryPoint"]["originalRva"]["text"]), "00001010");
    EXPECT_EQ(f["entryPoint"]["offset"]["value"].get<std::uint64_t>(), 0x410u);

    const nlohmann::json& sections = f["sections"];
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(Str(sections[1]["Name"]), "r\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(sections[2]["PointerToRawData"]["value"].get<std::uint64_t>(), 0x1000u);
    EXPECT_EQ(sections[0]["Characteristics"]["value"].get<std::uint64_t>(), 0x60000020u);

    const nlohmann::json& imports = f["imports"];
    EXPECT_TRUE(imports["leftOut"].is_null());
    const nlohmann::json& dlls = imports["dlls"];
    ASSERT_EQ(dlls.size(), 5u);
    EXPECT_EQ(Str(dlls[1]["functions"][0]), "16");
    const nlohmann::json& user32 = dlls[1]["descriptor"];
    EXPECT_EQ(Str(user32["DllName"]), "USER32.dll");
    EXPECT_EQ(user32["ForwarderChain"]["value"].get<std::uint64_t>(), 0xFFFFFFFFu);
    const nlohmann::json& ordinal = user32["thunks"][1];
    EXPECT_EQ(ordinal["HintNameArray"]["value"].get<std::uint64_t>(), 0x80000010u);
    EXPECT_EQ(Str(ordinal["Hint"]["text"]), "");
    EXPECT_TRUE(ordinal["Hint"]["value"].is_null());
    EXPECT_EQ(Str(ordinal["Name"]), "16");
    EXPECT_TRUE(ordinal["ImportAddressTable"]["value"].is_null());
    EXPECT_EQ(user32["thunks"][0]["ImportAddressTable"]["value"].get<std::uint64_t>(), 0x77D50000u);
    EXPECT_TRUE(user32["thunksLeftOut"].is_null());
    // A DLL item with no functions selects nothing.
    EXPECT_TRUE(dlls[2]["descriptor"].is_null());
    EXPECT_EQ(dlls[2]["functions"].size(), 0u);
    // The second item of a name shows the first descriptor of that name.
    EXPECT_EQ(Str(dlls[3]["functions"][0]), "Sleep");
    EXPECT_EQ(dlls[3]["descriptor"]["TimeDateStamp"]["value"].get<std::uint64_t>(), 0x11u);
    EXPECT_EQ(Str(dlls[3]["descriptor"]["thunks"][0]["Name"]), "ExitProcess");
    EXPECT_EQ(Str(dlls[4]["name"]), "caf\xC3\xA9.dll");
}

TEST_F(Dump, TheFileSizeIsShownAsTheViewerShowsItWithAllItsDigitsPast4GiB) {
    const std::string path = dir.write("big.exe", test::DumpSampleImage());
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0xFFFFFFFFull, "FFFFFFFF"}, {0x100000000ull, "100000000"}, {0x100001200ull, "100001200"}};
    for (const auto& [size, text] : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << "a sparse file";
        const RunResult r = RunDump(dir, {"--json", "--only", "headers", path});
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json doc = Json(r.out);
        const nlohmann::json& f = doc[0]["fileSize"];
        EXPECT_EQ(Str(f["text"]), text);
        EXPECT_EQ(f["value"].get<std::uint64_t>(), size);
        const RunResult t = RunDump(dir, {"--only", "headers", path});
        ASSERT_EQ(t.code, 0) << t.err;
        EXPECT_NE(t.out.find(std::string("File Size:  ") + text + "\n"), std::string::npos) << t.out;
    }
}

TEST(DumpOutputSize, CountsTheKeptBlocksAndTheCurrentOne) {
    dump::Output out;
    std::size_t expected = 0;
    // Below a block's size nothing is kept apart; above it, each spill keeps one.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{200'000}, std::size_t{1}, std::size_t{300'000}}) {
        out.text().append(piece, 'x');
        out.spill();
        // The running total after the four pieces is 1000, 201000, 201001 and 501001. The size and
        // the joined text must both agree with it, whether a piece has been moved to a kept block
        // or is still in the current one.
        expected += piece;
        EXPECT_EQ(out.size(), expected);
        EXPECT_EQ(out.str().size(), expected);
    }
    // Clearing must forget the kept blocks as well as the current one. By now there are some, so a
    // clear that emptied just the current text would leave a size above zero.
    out.clear();
    EXPECT_EQ(out.size(), 0u);
}

TEST_F(Dump, TheJsonOfARunIsOneArrayWithTheRefusedFilesInTheirPlace) {
    const std::string a = dir.write("a.exe", test::DumpSampleImage());
    // The missing file stands between two good ones, so its entry must hold the middle place and
    // the run must go on after it.
    const RunResult r = RunDump(dir, {"--json", "--only", "headers", a, dir.file("missing.exe"), a});
    // One refused file is enough for exit code 1, though the other two are shown.
    EXPECT_EQ(r.code, 1);
    const nlohmann::json doc = Json(r.out);
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_TRUE(doc[0].contains("peInfo"));
    EXPECT_FALSE(doc[0].contains("sections"));
    EXPECT_FALSE(doc[0].contains("imports"));
    // The message and the system's reason are separate members here, while standard error joins
    // them in one line with the reason in brackets.
    EXPECT_EQ(Str(doc[1]["error"]), "Could not open file!");
    EXPECT_EQ(Str(doc[1]["reason"]), "No such file or directory");
    EXPECT_EQ(Str(doc[1]["fileName"]), dir.file("missing.exe"));
    EXPECT_TRUE(doc[2].contains("peInfo"));
}

TEST_F(Dump, ARunWithNoFileShownIsStillOneDocument) {
    // The first character shows that the array is opened even when the first and only file is
    // refused. The parse below then shows that it is closed again.
    EXPECT_EQ(RunDump(dir, {"--json", dir.file("missing")}).out.substr(0, 1), "[");
    const nlohmann::json doc = Json(RunDump(dir, {"--json", dir.file("missing")}).out);
    EXPECT_EQ(doc.size(), 1u);
}

// --- refusals and exit codes -----------------------------------------------

TEST_F(Dump, RefusalsExitCodesAndMessages) {
    // e_lfanew 0x80: the NT headers end at 0x80 + 248.
    const std::vector<std::uint8_t> valid = PeBuilder().fileSize(0x80 + 248).build();
    std::vector<std::uint8_t> badSignature = valid;
    badSignature[0x80 + 1] = 'X';
    std::vector<std::uint8_t> negativeLfanew = valid;
    negativeLfanew[0x3F] = 0x80;
    const std::string ok = dir.write("ok.exe", valid);
    ::mkdir(dir.file("folder").c_str(), 0755);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string err;  // expected standard error, "" for none
    };
    const std::string missing = dir.file("missing.exe");
    const std::string shortFile = dir.write("short.exe", std::vector<std::uint8_t>(63, 'M'));
    const std::string cut = dir.write("cut.exe", PeBuilder().fileSize(0x80 + 247).build());
    const std::string noSignature = dir.write("nosig.exe", PeBuilder().fileSize(0x80 + 3).build());
    const std::string bad = dir.write("bad.exe", badSignature);
    const std::string negative = dir.write("neg.exe", negativeLfanew);
    const std::string empty = dir.write("empty.exe", {});
    const std::string folder = dir.file("folder");
    const auto line = [](const std::string& path, const std::string& text) {
        return "korvane-dump: " + path + ": " + text + "\n";
    };
    const Case cases[] = {
        {"valid, the NT headers ending at the end of the file", {ok}, 0, ""},
        {"missing file", {missing}, 1, line(missing, "Could not open file! (No such file or directory)")},
        {"directory", {folder}, 1, line(folder, "Could not open file! (Is a directory)")},
        {"empty file", {empty}, 1, line(empty, "Not a valid PE file! (shorter than a DOS header (0 bytes))")},
        {"one byte short of a DOS header",
         {shortFile},
         1,
         line(shortFile, "Not a valid PE file! (shorter than a DOS header (63 bytes))")},
        {"one byte short of the NT headers: the loader reads it as a zero", {cut}, 0, ""},
        {"one byte short of the signature",
         {noSignature},
         1,
         line(noSignature,
              "Not a valid PE file! (the PE signature at e_lfanew 00000080 runs past the end of the file)")},
        {"bad signature", {bad}, 1, line(bad, "Not a valid PE file! (no PE signature at e_lfanew 00000080)")},
        {"negative e_lfanew", {negative}, 1, line(negative, "Not a valid PE file! (e_lfanew 80000080 is negative)")},
        {"a mix: the run goes on after a refusal",
         {missing, ok, bad},
         1,
         line(missing, "Could not open file! (No such file or directory)") +
             line(bad, "Not a valid PE file! (no PE signature at e_lfanew 00000080)")},
        {"two valid files", {ok, ok}, 0, ""},
        {"a file named like an option after --", {"--", ok}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunDump(dir, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        std::size_t shown = 0;
        for (std::size_t at = 0; (at = r.out.find("File Info\n", at)) != std::string::npos; ++at) ++shown;
        std::size_t valid = 0;
        for (const std::string& a : c.args) valid += a == ok || a == cut;
        EXPECT_EQ(shown, valid);
    }
}

TEST_F(Dump, UsageErrorsExitWithTwoAndPrintNothingToStandardOutput) {
    const std::string ok = dir.write("ok.exe", PeBuilder().build());
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"--json"},
        {"--bogus", ok},
        {"--only", "headers,bogus", ok},
        {"--only", ""},
        {"--only=", ok},
        {ok, "--only"},
    };
    for (const auto& args : usage) {
        const RunResult r = RunDump(dir, args);
        EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: korvane-dump [OPTIONS] FILE...\n"), std::string::npos);
    }
    const RunResult help = RunDump(dir, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: korvane-dump [OPTIONS] FILE...\n", 0), 0u);
    EXPECT_NE(help.out.find("--only LIST"), std::string::npos);
    const RunResult version = RunDump(dir, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "korvane-dump " KORVANE_TEST_VERSION "\n");
}

// --- what the viewer shows for odd images ----------------------------------

TEST_F(Dump, A64BitImageIsReadWithItsOwnLayoutAndNoWarning) {
    const std::string path = dir.write(
        "x64.exe",
        PeBuilder().nt16(pe::kOptionalMagic, pe::kPe32PlusMagic).nt32(0x30, 0x40000000).nt32(0x34, 1).build());
    const std::string text = DumpOutput(path, false);
    EXPECT_NE(text.find("\n  Image Base:               0000000140000000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Warning:"), std::string::npos);
    const nlohmann::json doc = Json(DumpOutput(path, true));
    EXPECT_FALSE(doc[0].contains("warning"));
    EXPECT_EQ(doc[0]["peInfo"]["ImageBase"]["value"].get<std::uint64_t>(), 0x140000000u);
}

TEST_F(Dump, AnEntryPointInNoSectionShowsTheConvertersText) {
    const std::string path = dir.write("a.exe", PeBuilder().nt32(pe::kAddressOfEntryPoint, 0x9000).build());
    const nlohmann::json doc = Json(DumpOutput(path, true));
    EXPECT_EQ(Str(doc[0]["entryPoint"]["offset"]["text"]), "No section");
    // The value is null and not zero, since zero could be read as an offset into the file. The
    // text says why there is none.
    EXPECT_TRUE(doc[0]["entryPoint"]["offset"]["value"].is_null());
}

TEST_F(Dump, ADllNameRunningToTheEndOfTheFileEndsThere) {
    PeBuilder pe;
    const auto layout = AddImports(pe, {{"K.dll", {ImportEntry::Name("F", 1)}}}, 0x3000, 0x1000);
    // The name is the last thing in the file, without its zero.
    const std::uint32_t nameAt = layout.sectionRaw + (layout.name[0] - layout.sectionVa);
    // The name is written where the first DLL's name begins in the file, its address less the
    // section's start plus the section's raw offset. The last argument leaves out the ending zero.
    pe.putString(nameAt, "UNTERMINATED", false);
    // UNTERMINATED has 12 letters, so the file stops right after the last one. Any byte left
    // behind it would be read as part of the name or would end it.
    pe.fileSize(nameAt + 12);
    const std::string path = dir.write("a.exe", pe.build());
    const nlohmann::json doc = Json(DumpOutput(path, true));
    const nlohmann::json& dll = doc[0]["imports"]["dlls"][0];
    EXPECT_EQ(Str(dll["name"]), "UNTERMINATED");
    EXPECT_EQ(Str(dll["descriptor"]["DllName"]), "UNTERMINATED");
}

TEST_F(Dump, AnImportTableBeyondTheEndOfTheFileShowsNoImports) {
    PeBuilder pe;
    pe.addSection({".idata", 0x1000, 0x3000, 0x1000, 0x1000, 0});
    pe.nt32(pe::kImportDirectoryRva, 0x3000);  // raw data at 0x1000, past the end
    // The cut leaves 400 bytes, while the section claims its data from 1000, so the directory
    // still points into a section that has nothing behind it in the file.
    pe.fileSize(0x400);
    const std::string path = dir.write("a.exe", pe.build());
    const nlohmann::json doc = Json(DumpOutput(path, true));
    EXPECT_EQ(doc[0]["imports"]["dlls"].size(), 0u);
    // The text keeps the table's heading even with nothing under it, so a reader can tell an empty
    // import table from one that was not asked for.
    EXPECT_NE(DumpOutput(path, false).find("\nImport Table\n"), std::string::npos);
}

TEST_F(Dump, AThunkTableLongerThanTheViewerShowsEndsInBothMarkers) {
    for (const std::uint32_t entries : {65536u, 65537u}) {
        SCOPED_TRACE(entries);
        PeBuilder pe;
        std::vector<ImportEntry> list(entries, ImportEntry::Ordinal(1));
        AddImports(pe, {{"big.dll", list}}, 0x3000, 0x1000);
        const std::string path = dir.write("big.exe", pe.build());
        const nlohmann::json doc = Json(DumpOutput(path, true, dump::PartBit("imports")));
        const nlohmann::json& imports = doc[0]["imports"];
        const nlohmann::json& dll = imports["dlls"][0];
        EXPECT_EQ(dll["functions"].size(), 65536u);
        EXPECT_EQ(dll["descriptor"]["thunks"].size(), 65536u);
        if (entries == 65536) {
            EXPECT_TRUE(imports["leftOut"].is_null());
            EXPECT_TRUE(dll["descriptor"]["thunksLeftOut"].is_null());
        } else {
            EXPECT_EQ(Str(imports["leftOut"]), imports::kImportsLeftOutText);
            EXPECT_EQ(Str(dll["descriptor"]["thunksLeftOut"]), imports::kEntriesLeftOutText);
            const std::string text = DumpOutput(path, false, dump::PartBit("imports"));
            EXPECT_NE(text.find("\n" + std::string(33, ' ') + "(more entries not shown)\n"), std::string::npos);
            EXPECT_EQ(text.substr(text.size() - imports::kImportsLeftOutText.size() - 3),
                      "  " + std::string(imports::kImportsLeftOutText) + "\n");
        }
    }
}

// A long table is written some thousands of rows at a time: each row in its
// place on either side of a batch's end, with the column as wide as a name
// that only the last batch holds, whether the output is kept (in the walk) or
// written as it is made (the program's output to a file).
// The text's thunk rows are made straight from the rows' numbers, the JSON's
// from the texts the viewer's panel shows: both show the same cells, in
// either layout, for every kind of entry and with the address table ending first.
TEST_F(Dump, TextThunkRowsShowThePanelsCellsForEveryKindOfEntry) {
    for (const pe::Layout layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        SCOPED_TRACE(layout == pe::Layout::Pe32 ? "PE32" : "PE32+");
        const bool wide = layout == pe::Layout::Pe32Plus;
        DllSpec dll{"k.dll",
                    {ImportEntry::Name(std::string(40, 'L'), 5), ImportEntry::Ordinal(16),
                     ImportEntry::Raw(wide ? 0xC000000000000010ull : 0x00F00000u), ImportEntry::Name("g", 7)}};
        if (wide) dll.iat64 = std::vector<std::uint64_t>{0x7700000011112222ull, 0x33334444ull};
        else dll.iat = std::vector<std::uint32_t>{0x77001111, 0x77002222};
        PeBuilder pe(layout);
        AddImports(pe, {dll});
        const std::string path = dir.write("kinds.exe", pe.build());
        const nlohmann::json rows =
            Json(DumpOutput(path, true, dump::PartBit("imports")))[0]["imports"]["dlls"][0]["descriptor"]["thunks"];
        ASSERT_EQ(rows.size(), 4u);
        const auto padded = [](const std::string& cell, std::size_t width) {
            return cell + std::string(width - std::min(width, cell.size()) + 2, ' ');
        };
        std::string expected =
            "    thunks:\n      Hint/Name Array  Hint      Name                              Import Address Table\n";
        for (const auto& row : rows) {
            std::string line = "      " + padded(Str(row["HintNameArray"]["text"]), 15) +
                               padded(Str(row["Hint"]["text"]), 8) + padded(Str(row["Name"]), 32) +
                               Str(row["ImportAddressTable"]["text"]);
            while (line.back() == ' ') line.pop_back();
            expected += line + "\n";
        }
        EXPECT_NE(expected.find(std::string(40, 'L')), std::string::npos);
        EXPECT_NE(expected.find("(name unreadable: RVA "), std::string::npos);
        const std::string text = DumpOutput(path, false, dump::PartBit("imports"));
        EXPECT_NE(text.find(expected), std::string::npos) << text << "\nexpected:\n" << expected;
    }
}

TEST_F(Dump, ALongTableIsWrittenWholeAcrossItsBatches) {
    for (const int count : {8191, 8192, 8193, 16385}) {
        SCOPED_TRACE(count);
        PeBuilder pe;
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<std::uint32_t>(i);
            // No raw data: the builder writes none, which would overlap the long table.
            pe.addSection({i == count - 1 ? "longname" : "s", n, n << 12, 0, 0, n * 7});
        }
        const std::string path = dir.write("long.exe", pe.build());
        const auto padded = [](const std::string& cell, std::size_t width) {
            return cell + std::string(width - cell.size() + 2, ' ');
        };
        std::string expected =
            "\nSection Headers\n  Name      Virtual Size  Virtual Offset  Raw Size  Raw Offset  Characteristics\n";
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<std::uint32_t>(i);
            expected += "  " + padded(i == count - 1 ? "longname" : "s", 8) + padded(Hex8(n), 12) +
                        padded(Hex8(n << 12), 14) + padded(Hex8(0), 8) + padded(Hex8(0), 10) + Hex8(n * 7) + "\n";
        }
        // The section flags follow the table.
        expected += "\nSection Flags\n";
        const std::string kept = DumpOutput(path, false, dump::PartBit("sections"));
        ASSERT_GE(kept.size(), expected.size());
        EXPECT_NE(kept.find(expected), std::string::npos);
        if (count == 16385) {
            EXPECT_NE(RunDump(dir, {"--only=sections", path}).out.find(expected), std::string::npos);
        }
    }
}

// The open reads the file's first 4096 bytes at once and takes the headers
// and the section table from there when they lie wholly inside; whatever
// reaches past them is read from the file, on either side of that edge.
TEST_F(Dump, HeadersAndSectionsAreReadWholeOnEitherSideOfTheFirstPagesEnd) {
    constexpr std::uint32_t kPage = 4096, kNt = 248, kTable = kNt + 3 * 40;  // PE32, three sections
    struct Case {
        const char* what;
        std::uint32_t lfanew;
        std::uint64_t cut = 0;  // the file's size when not as built
        unsigned sections = 3;
    };
    const Case cases[] = {
        {"the section table ends at the edge", kPage - kTable},
        {"the last header runs one byte past it", kPage - kTable + 1},
        {"the same file cut at the edge", kPage - kTable + 1, kPage, 2},
        {"the NT headers end at the edge", kPage - kNt},
        {"the NT headers run one byte past it", kPage - kNt + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeBuilder pe;
        pe.lfanew(c.lfanew).dataDirectory(15, 0xAABBCCDD, 0x11223344);
        for (std::uint32_t i = 0; i < 3; ++i)
            pe.addSection({"s" + std::to_string(i), 0x10, 0x1000 * (i + 1), 0, 0, 0xC0000040 + i});
        if (c.cut) pe.fileSize(c.cut);
        const nlohmann::json doc = Json(
            DumpOutput(dir.write("edge.exe", pe.build()), true, dump::PartBit("headers") | dump::PartBit("sections")));
        EXPECT_EQ(doc[0]["dataDirectories"][15]["VirtualAddress"]["value"], 0xAABBCCDDu);
        EXPECT_EQ(doc[0]["dataDirectories"][15]["Size"]["value"], 0x11223344u);
        ASSERT_EQ(doc[0]["sections"].size(), c.sections);
        for (unsigned i = 0; i < c.sections; ++i) {
            EXPECT_EQ(Str(doc[0]["sections"][i]["Name"]), "s" + std::to_string(i));
            EXPECT_EQ(doc[0]["sections"][i]["Characteristics"]["value"], 0xC0000040u + i);
        }
    }
}

// The text's data directory table is a made text with each file's numbers
// written into it: every row shows its own two numbers, laid out as any
// table, whatever NumberOfRvaAndSizes says (all sixteen are always shown).
TEST_F(Dump, EveryDataDirectoryRowShowsItsOwnNumbersWhateverTheirCount) {
    for (const pe::Layout layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        for (const std::uint32_t count : {0u, 15u, 16u, 17u}) {
            SCOPED_TRACE(std::to_string(count) + (layout == pe::Layout::Pe32 ? " PE32" : " PE32+"));
            PeBuilder pe(layout);
            pe.nt32(layout == pe::Layout::Pe32 ? 0x74 : 0x84, count);
            // Distinct in every digit, with the last row all A and all B.
            for (std::uint32_t i = 0; i < pe::kDataDirectoryEntries; ++i)
                pe.dataDirectory(i, 0x01234567u + 0x11111111u * i, 0xFEDCBA98u - 0x01010101u * i);
            pe.dataDirectory(15, 0xAAAAAAAA, 0xBBBBBBBB);
            const std::string path = dir.write("dirs.exe", pe.build());
            const std::string text = DumpOutput(path, false, dump::PartBit("headers"));
            // The made text with the numbers written in is the generic table's.
            EXPECT_EQ(text, test::PrintedBy({path}, false, true, dump::PartBit("headers")));
            EXPECT_NE(text.find("  NumberOfRvaAndSizes:  " + Hex8(count) + "\n"), std::string::npos);
            EXPECT_NE(text.find("\n  0      Export Table             01234567         FEDCBA98\n"), std::string::npos);
            EXPECT_NE(text.find("\n  14     CLR Runtime Header       F0123455         F0CEAC8A\n"
                                "  15     Reserved                 AAAAAAAA         BBBBBBBB\n\n"),
                      std::string::npos);
        }
    }
}

// A section row is written from its header's numbers: each in its column,
// the Name column 8 wide or as wide as a longer shown name, which runs on.
TEST_F(Dump, SectionRowsShowEachNumberInItsColumnBesideNamesOfEveryWidth) {
    struct Case {
        std::string name, shown;
        std::size_t width;
    };
    const Case cases[] = {
        {"", "", 0},
        {"abcdefg", "abcdefg", 7},
        {"abcdefgh", "abcdefgh", 8},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", 3},
        {"a\x01\\", "a\\x01\\x5C", 9},
    };
    PeBuilder pe;
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        pe.addSection({cases[i].name, 0x100 + i, 0x1000 * (i + 1), 0xA0000000 + i, 0xB0000000 + i, 0xC0000040 + i});
    const std::string text = DumpOutput(dir.write("names.exe", pe.build()), false, dump::PartBit("sections"));
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.shown);
        const std::string row = "\n  " + c.shown + std::string(std::max<std::size_t>(c.width, 8) - c.width + 2, ' ') +
                                Hex8(0x100 + i) + "      " + Hex8(0x1000 * (i + 1)) + "        " +
                                Hex8(0xA0000000 + i) + "  " + Hex8(0xB0000000 + i) + "    " + Hex8(0xC0000040 + i) +
                                "\n";
        EXPECT_NE(text.find(row), std::string::npos) << text;
    }
}

// The Section Headers and Section Flags lines, written from the headers,
// are the generic table's for the same cells, in both formats: names of
// every width and every escape, no flag, every flag.
TEST_F(Dump, SectionRowsAreTheGenericTablesForNamesAndFlagsOfEveryLength) {
    const std::pair<std::string, std::uint32_t> sections[] = {
        {"", 0x60000020},        {"abcdefg", 0}, {"abcdefgh", 0xFFFFFFFF}, {"\xE9t\xE9", 0xC0000040},
        {"a\x01\\", 0x42000040}, {"a b", 0x20},  {"longname", 0x40},       {"\x7F", 0},
    };
    PeBuilder pe;
    for (std::uint32_t i = 0; i < std::size(sections); ++i)
        pe.addSection({sections[i].first, 0x100 + i, 0x1000 * (i + 1), 0, 0, sections[i].second});
    const std::string path = dir.write("flags.exe", pe.build());
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "text");
        const std::string fast = test::PrintedBy({path}, json, false, dump::PartBit("sections"));
        EXPECT_EQ(fast, test::PrintedBy({path}, json, true, dump::PartBit("sections")));
        if (!json) {
            EXPECT_NE(fast.find("\n  abcdefg   00000000\n"), std::string::npos) << fast;
        }
    }
}

TEST_F(Dump, TheLargestSectionTableShowsEveryWholeHeaderAndNoMore) {
    PeBuilder pe;
    for (int i = 0; i < 65535; ++i) pe.addSection({"s", 0x10, 0x1000, 0, 0, 0});
    const std::vector<std::uint8_t> whole = pe.build();
    const std::uint64_t tableEnd =
        pe::SectionHeaderOffset(pe::SectionTableOffset(pe.e_lfanew(), pe::Layout::Pe32), 65535);
    ASSERT_GE(whole.size(), tableEnd);
    // The whole table; then the file cut one byte into the last header.
    for (const auto& [size, rows] : {std::pair<std::uint64_t, unsigned>{tableEnd, 65535u}, {tableEnd - 1, 65534u}}) {
        SCOPED_TRACE(rows);
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const std::string path = dir.write("many.exe", bytes);
        const nlohmann::json doc = Json(DumpOutput(path, true, dump::PartBit("sections")));
        EXPECT_EQ(doc[0]["sections"].size(), rows);
        EXPECT_EQ(Str(doc[0]["sections"][rows - 1]["Name"]), "s");
    }
}

}  // namespace
}  // namespace korvane
