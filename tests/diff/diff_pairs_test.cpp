// Pairs of images built in code, each differing in one thing, and the
// differences the diff finds in them; for every pair, every differing byte
// is claimed exactly once.

#include <gtest/gtest.h>

#include <functional>

#include "diff/report.h"
#include "diff_support.h"
#include "support/directory_builder.h"

namespace korvane::test {
namespace {

using diff::ClaimKind;
using diff::Noise;
using diff::Options;

using Patch = std::function<void(std::vector<std::uint8_t>&)>;
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A PE32+ load configuration of 0x60 bytes at .data + 0x100 (file 0x700,
// RVA 0x2100), reaching SecurityCookie (at 0x58, 8 bytes).
void PutLoadConfig64(std::vector<std::uint8_t>& b, std::uint64_t cookie) {
    Put32(b, 0x700, 0x60);
    Put32(b, 0x758, static_cast<std::uint32_t>(cookie));
    Put32(b, 0x75C, static_cast<std::uint32_t>(cookie >> 32));
    Put32(b, 0x80 + 24 + 112 + 10 * 8, 0x2100);
    Put32(b, 0x80 + 24 + 112 + 10 * 8 + 4, 0x60);
}

// The .data header's Characteristics: the section table 248 bytes after e_lfanew (0x80), .data second.
constexpr std::size_t kDataCharacteristics = 0x80 + 248 + 40 + 0x24;

struct PairCase {
    const char* name;
    std::function<void(DiffImage&)> changeB;
    Options options;
    std::vector<std::string> expected;  // Brief() of every difference told, in order
    std::array<std::size_t, diff::kNoiseKinds> hidden{};
    Patch patchA = nullptr, patchB = nullptr;
    std::function<void(DiffImage&)> changeA = nullptr;  // what both images have before b is changed
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

DiffPair Make(const PairCase& c) {
    DiffImage a, b;
    if (c.changeA) c.changeA(a);
    if (c.changeB) c.changeB(b);
    std::vector<std::uint8_t> x = BuildDiffImage(a), y = BuildDiffImage(b);
    if (c.patchA) c.patchA(x);
    if (c.patchB) c.patchB(y);
    return DiffPair(std::move(x), std::move(y));
}

const Options kFollow{.followMoves = true};
const Options kQuiet{.ignoreTimestamps = true, .ignoreCheckSum = true};

const auto MoveData = [](DiffImage& b) {
    // Above the other sections, last in the table and past the file's old end, its bytes the same.
    b.dataVa = 0xA000;
    b.dataRaw = 0x1600;
    b.debugRva = 0xA010;
    b.dataLast = true;
};
const auto Stamp = [](DiffImage& b) {
    b.timeDateStamp = 0x5F000000;
    b.checkSum = 0x00054321;
};
const auto StampAll = [](DiffImage& b) {
    Stamp(b);
    b.exports.timeDateStamp = 0x5F000000;
    b.resourceTimeDateStamp = 0x5F000000;
};

const auto WithCodeView = [](DiffImage& b) { b.codeView.emplace(); };
const auto Rebuilt = [](DiffImage& b) {
    b.codeView.emplace();
    b.codeView->guid[15] = 0x02;
    b.codeView->age = 2;
};
const auto Signed = [](DiffImage& b) { b.certificates = {std::vector<std::uint8_t>(37, 0x30)}; };

const PairCase kPairs[] = {
    {"the same image", nullptr, {}, {}},
    {"a field changed",
     [](DiffImage& b) { b.stackReserve = 0x00200000; },
     {},
     {"changed optionalHeader.SizeOfStackReserve 00100000 -> 00200000"}},
    {"a section added",
     [](DiffImage& b) {
         b.extraSections.push_back({".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040});
     },
     {},
     {"changed fileHeader.NumberOfSections 00000005 -> 00000006", "changed fileSize 00001600 -> 00001800",
      "added sections[.extra] - -> .extra"}},
    {"a section renamed",
     [](DiffImage& b) { b.dataName = ".dat2"; },
     {},
     {"changed sections[.data].Name .data -> .dat2"}},
    {"a section renamed and resized is another section",
     [](DiffImage& b) { b.dataName = ".dat2"; },
     {},
     {"removed sections[.data] .data -> -", "added sections[.dat2] - -> .dat2"},
     {},
     nullptr,
     [](std::vector<std::uint8_t>& y) { Put32(y, kDataCharacteristics - 0x24 + 0x10, 0x1FF); }},
    {"a section moved with its bytes",
     MoveData,
     {},
     {"changed dataDirectories[Debug].VirtualAddress 00002010 -> 0000A010", "changed fileSize 00001600 -> 00001800",
      "changed sections[.data].VirtualAddress 00002000 -> 0000A000",
      "changed sections[.data].PointerToRawData 00000600 -> 00001600"}},
    {"a section moved with its bytes, moves followed",
     MoveData,
     kFollow,
     {"changed fileSize 00001600 -> 00001800",
      "moved sections[.data] VirtualAddress 00002000, PointerToRawData 00000600 -> VirtualAddress 0000A000, "
      "PointerToRawData 00001600"},
     {0, 0, 0, 0, 1}},
    {"a section moved with one byte changed, moves followed",
     [](DiffImage& b) {
         MoveData(b);
         b.data[7] ^= 1;
     },
     kFollow,
     {"changed fileSize 00001600 -> 00001800", "changed sections[.data].VirtualAddress 00002000 -> 0000A000",
      "changed sections[.data].PointerToRawData 00000600 -> 00001600", "changed sections[.data].data 1 bytes in 1"},
     {0, 0, 0, 0, 1}},
    {"an export renamed",
     [](DiffImage& b) { b.exports.names[1].first = "Beto"; },
     {},
     {"changed exports[2 Beta].name Beta -> Beto"}},
    {"a flag set",
     [](DiffImage& b) { b.dllCharacteristics = 0x0140; },
     {},
     {"changed optionalHeader.DllCharacteristics 00000040 -> 00000140"}},
    {"a resource string changed",
     [](DiffImage& b) {
         b.resources[0].data = StringBlockBytes({"Hello", "Wordl"});
     },
     {},
     {"changed resources[RT_STRING/1/1033].strings[1] World -> Wordl"}},
    {"a resource string given another ID",
     [](DiffImage& b) {
         b.resources[0].data = StringBlockBytes({"Hello", "", "World"});
     },
     {},
     {"removed resources[RT_STRING/1/1033].strings[1] World -> -",
      "added resources[RT_STRING/1/1033].strings[2] - -> World"}},
    {"a resource's bytes changed",
     [](DiffImage& b) { b.resources[1].data[3] = 0; },
     {},
     {"changed resources[RT_RCDATA/BLOB/1033].data 1 bytes in 1"}},
    {"only the timestamp and the checksum changed",
     Stamp,
     {},
     {"changed fileHeader.TimeDateStamp 5E000000 -> 5F000000", "changed optionalHeader.CheckSum 00012345 -> 00054321"}},
    {"only the timestamp and the checksum changed, both hidden", Stamp, kQuiet, {}, {0, 1, 1, 0, 0}},
    {"only the timestamp and the checksum changed, timestamps hidden",
     Stamp,
     {.ignoreTimestamps = true},
     {"changed optionalHeader.CheckSum 00012345 -> 00054321"},
     {0, 1, 0, 0, 0}},
    {"every timestamp changed",
     StampAll,
     {},
     {"changed fileHeader.TimeDateStamp 5E000000 -> 5F000000", "changed optionalHeader.CheckSum 00012345 -> 00054321",
      "changed exports.TimeDateStamp 5E000000 -> 5F000000", "changed resources.TimeDateStamp 5E000000 -> 5F000000"}},
    {"every timestamp changed, all hidden", StampAll, kQuiet, {}, {0, 3, 1, 0, 0}},
    {"an overlay added",
     [](DiffImage& b) {
         b.overlay = {1, 2, 3};
     },
     {},
     {"changed fileSize 00001600 -> 00001603", "added overlay - -> 00000003"}},
    {"an overlay added, overlays hidden",
     [](DiffImage& b) {
         b.overlay = {1, 2, 3};
     },
     {.ignoreOverlay = true},
     {},
     {0, 0, 0, 2, 0}},
    {"an overlay changed, overlays hidden",
     [](DiffImage& b) {
         b.overlay = {1, 2, 3};
     },
     {.ignoreOverlay = true},
     {},
     {0, 0, 0, 1, 0},
     [](std::vector<std::uint8_t>& x) {
         x.insert(x.end(), {1, 9, 3});
     }},
    {"a section grown is no overlay to hide",
     [](DiffImage& b) {
         b.extraSections.push_back({".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040});
     },
     {.ignoreOverlay = true},
     {"changed fileHeader.NumberOfSections 00000005 -> 00000006", "changed fileSize 00001600 -> 00001800",
      "added sections[.extra] - -> .extra"}},
    {"a byte of the DOS stub changed",
     nullptr,
     {},
     {"changed dosStub 1 bytes in 1"},
     {},
     nullptr,
     [](std::vector<std::uint8_t>& y) { y[0x50] = 0x21; }},
    {"a byte of no structure changed",
     nullptr,
     {},
     {"changed not part of any structure 1 bytes in 1"},
     {},
     nullptr,
     [](std::vector<std::uint8_t>& y) { y[0x3F0] = 1; }},
    {"the PDB's GUID and age changed",
     Rebuilt,
     {},
     {"changed debug[CODEVIEW].codeView.Guid {44332211-6655-8877-99AA-BBCCDDEEFF01} -> "
      "{44332211-6655-8877-99AA-BBCCDDEEFF02}",
      "changed debug[CODEVIEW].codeView.Age 1 -> 2"},
     {},
     nullptr,
     nullptr,
     WithCodeView},
    {"the PDB's GUID and age changed, debug ids hidden",
     Rebuilt,
     {.ignoreDebugIds = true},
     {},
     {0, 0, 0, 0, 0, 2, 0},
     nullptr,
     nullptr,
     WithCodeView},
    {"the PDB's path and the entry's timestamp changed, debug ids hidden",
     [](DiffImage& b) {
         b.codeView.emplace();
         b.codeView->pdbPath = "C:\\build\\tesu.pdb";
         b.codeView->timeDateStamp = 0x5F000000;
     },
     {.ignoreDebugIds = true},
     {"changed debug[CODEVIEW].TimeDateStamp 5E000000 -> 5F000000",
      "changed debug[CODEVIEW].codeView.PdbPath C:\\x5Cbuild\\x5Ctest.pdb -> C:\\x5Cbuild\\x5Ctesu.pdb"},
     {},
     nullptr,
     nullptr,
     WithCodeView},
    {"the debug entry's timestamp changed, timestamps hidden",
     [](DiffImage& b) {
         b.codeView.emplace();
         b.codeView->timeDateStamp = 0x5F000000;
     },
     {.ignoreTimestamps = true},
     {},
     {0, 1, 0, 0, 0, 0, 0},
     nullptr,
     nullptr,
     WithCodeView},
    {"a debug entry added",
     [](DiffImage& b) {
         b.codeView.emplace();
         b.codeView->moreTypes = {13};
     },
     {},
     {"changed dataDirectories[Debug].Size 0000001C -> 00000038", "added debug[POGO] - -> POGO"},
     {},
     nullptr,
     nullptr,
     WithCodeView},
    {"a second entry of one type added",
     [](DiffImage& b) {
         b.codeView.emplace();
         b.codeView->moreTypes = {13, 13};
     },
     {},
     {"changed dataDirectories[Debug].Size 00000038 -> 00000054", "added debug[POGO#2] - -> POGO"},
     {},
     nullptr,
     nullptr,
     [](DiffImage& a) {
         a.codeView.emplace();
         a.codeView->moreTypes = {13};
     }},
    {"a signature added",
     Signed,
     {},
     {"changed dataDirectories[Certificate].VirtualAddress 00000000 -> 00001600",
      "changed dataDirectories[Certificate].Size 00000000 -> 00000030", "changed fileSize 00001600 -> 00001630",
      "added certificates - -> 00000030"}},
    {"a signature added, signatures hidden", Signed, {.ignoreSignature = true}, {}, {0, 0, 0, 0, 0, 0, 4}},
    {"a signature added, overlays hidden",
     Signed,
     {.ignoreOverlay = true},
     {"changed dataDirectories[Certificate].VirtualAddress 00000000 -> 00001600",
      "changed dataDirectories[Certificate].Size 00000000 -> 00000030", "added certificates - -> 00000030"},
     {0, 0, 0, 1, 0, 0, 0}},
    {"a signature added before an overlay, signatures hidden",
     [](DiffImage& b) {
         Signed(b);
         b.overlay = {1, 2, 3};
     },
     {.ignoreSignature = true},
     {"changed fileSize 00001600 -> 00001633", "added overlay - -> 00000003"},
     {0, 0, 0, 0, 0, 0, 3}},
    {"a signature's bytes changed",
     [](DiffImage& b) {
         Signed(b);
         b.certificates[0][5] = 0x31;
     },
     {},
     {"changed certificates[1].bCertificate 1 bytes in 1"},
     {},
     nullptr,
     nullptr,
     Signed},
    {"a signature's bytes changed, signatures hidden",
     [](DiffImage& b) {
         Signed(b);
         b.certificates[0][5] = 0x31;
     },
     {.ignoreSignature = true},
     {},
     {0, 0, 0, 0, 0, 0, 1},
     nullptr,
     nullptr,
     Signed},
    {"a second signature added",
     [](DiffImage& b) {
         b.certificates = {std::vector<std::uint8_t>(37, 0x30), std::vector<std::uint8_t>(16, 0x30)};
     },
     {},
     {"changed dataDirectories[Certificate].Size 00000030 -> 00000048", "changed fileSize 00001630 -> 00001648",
      "added certificates[2] - -> 00000018"},
     {},
     nullptr,
     nullptr,
     Signed},
    // The table starts where the image ends (0x1600) and holds 0x30 bytes.
    {"a certificate's length up to the table's end",
     Signed,
     {},
     {"changed certificates[1].dwLength 0000002D -> 00000030", "changed certificates[1].bCertificate 3 bytes in 1"},
     {},
     nullptr,
     [](std::vector<std::uint8_t>& y) { Put32(y, 0x1600, 0x30); },
     Signed},
    {"a certificate's length one past the table's end",
     Signed,
     {},
     {"removed certificates[1] 0000002D -> -"},
     {},
     nullptr,
     [](std::vector<std::uint8_t>& y) { Put32(y, 0x1600, 0x31); },
     Signed},
    {"a certificate table inside the headers is none",
     nullptr,
     {},
     {"changed dataDirectories[Certificate].VirtualAddress 00000000 -> 000003F0",
      "changed dataDirectories[Certificate].Size 00000000 -> 00000008",
      "changed not part of any structure 1 bytes in 1"},
     {},
     nullptr,
     [](std::vector<std::uint8_t>& y) {
         Put32(y, 0x80 + 24 + 96 + 32, 0x3F0);
         Put32(y, 0x80 + 24 + 96 + 36, 8);
         y[0x3F0] = 8;
     }},
    {"a second name given to an export",
     [](DiffImage& b) {
         b.exports.names = {{"Alias", 0}, {"Alpha", 0}, {"Beta", 1}, {"Gamma", 2}};
     },
     {},
     {"changed dataDirectories[Export].Size 0000006C -> 00000078",
      "changed sections[.edata].VirtualSize 0000006C -> 00000078", "changed exports.Name 00006048 -> 0000604C",
      "changed exports.NumberOfNames 00000003 -> 00000004",
      "changed exports.AddressOfNameOrdinals 00006040 -> 00006044", "changed exports[1 Alpha].nameIndex 0 -> 1",
      "changed exports[2 Beta].nameIndex 1 -> 2", "changed exports[3 Gamma].nameIndex 2 -> 3",
      "added exports[1 Alias] - -> 1 Alias"}},
    {"the second of two sections of one name changed",
     [](DiffImage& b) {
         b.extraSections = {{".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040},
                            {".extra", 0x100, 0xB000, 0x200, 0x1800, 0xC0000040}};
     },
     {},
     {"changed sections[.extra#2].Characteristics 40000040 -> C0000040"},
     {},
     nullptr,
     nullptr,
     [](DiffImage& a) {
         a.extraSections = {{".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040},
                            {".extra", 0x100, 0xB000, 0x200, 0x1800, 0x40000040}};
     }},
    // Each timestamp's neighbours: --ignore-timestamps hides the stamps alone.
    {"the fields beside each timestamp changed, timestamps hidden",
     [](DiffImage& b) {
         StampAll(b);
         b.codeView.emplace();
         b.codeView->timeDateStamp = 0x5F000000;
         b.exports.majorVersion = 1;
     },
     {.ignoreTimestamps = true},
     {"changed fileHeader.PointerToSymbolTable 00000000 -> 00001000",
      "changed optionalHeader.CheckSum 00012345 -> 00054321", "changed exports.MajorVersion 00000000 -> 00000001",
      "changed resources.MajorVersion 00000000 -> 00000001", "changed debug[CODEVIEW].MajorVersion 0 -> 1"},
     {0, 4, 0, 0, 0, 0, 0},
     nullptr,
     [](std::vector<std::uint8_t>& y) {
         Put32(y, 0x80 + 0x0C, 0x1000);  // PointerToSymbolTable
         y[0x1400 + 8] = 1;              // the resource root's MajorVersion
         y[0x600 + 0x10 + 8] = 1;        // the debug entry's MajorVersion
     },
     WithCodeView},
    {"an NB10 record's signature changed",
     WithCodeView,
     {},
     {"changed debug[CODEVIEW].codeView.PdbSignature 5E000000 -> 5F000000"},
     {},
     [](std::vector<std::uint8_t>& x) {
         Put32(x, 0x700, 0x3031424E);
         Put32(x, 0x708, 0x5E000000);
     },
     [](std::vector<std::uint8_t>& y) {
         Put32(y, 0x700, 0x3031424E);
         Put32(y, 0x708, 0x5F000000);
     },
     WithCodeView},
    {"an NB10 record's signature and age changed, debug ids hidden",
     WithCodeView,
     {.ignoreDebugIds = true},
     {},
     {0, 0, 0, 0, 0, 2, 0},
     [](std::vector<std::uint8_t>& x) {
         Put32(x, 0x700, 0x3031424E);
         Put32(x, 0x708, 0x5E000000);
     },
     [](std::vector<std::uint8_t>& y) {
         Put32(y, 0x700, 0x3031424E);
         Put32(y, 0x708, 0x5F000000);
         Put32(y, 0x70C, 9);
     },
     WithCodeView},
    {"a PE32+ load configuration's security cookie moved",
     [](DiffImage& b) { b.layout = pe::Layout::Pe32Plus; },
     {},
     {"changed loadConfig.SecurityCookie 0000000140003000 -> 0000000140003008"},
     {},
     [](std::vector<std::uint8_t>& x) { PutLoadConfig64(x, 0x140003000); },
     [](std::vector<std::uint8_t>& y) { PutLoadConfig64(y, 0x140003008); },
     [](DiffImage& a) { a.layout = pe::Layout::Pe32Plus; }},
    {"section alignment changed",
     nullptr,
     {},
     {"changed sections[.data].Characteristics C0500040 -> C0300040"},
     {},
     [](std::vector<std::uint8_t>& x) { Put32(x, kDataCharacteristics, 0xC0500040); },
     [](std::vector<std::uint8_t>& y) { Put32(y, kDataCharacteristics, 0xC0300040); }},
};

class Pairs : public testing::TestWithParam<PairCase> {};

TEST_P(Pairs, TellTheirDifferencesAndClaimEveryDifferingByteOnce) {
    const PairCase& c = GetParam();
    const DiffPair pair = Make(c);
    const diff::Result r = pair.run(c.options);
    EXPECT_EQ(Briefs(r), c.expected);
    EXPECT_EQ(r.hidden, c.hidden);
    EXPECT_EQ(r.same(), c.expected.empty());

    EXPECT_EQ(r.differingBytes, pair.differingBytes());
    std::uint64_t claimed = 0;
    for (const diff::Claim& claim : r.claims) {
        EXPECT_GT(claim.counts.bytes, 0u) << claim.name;
        EXPECT_GE(claim.counts.bytes, claim.counts.ranges) << claim.name;
        EXPECT_GT(claim.counts.ranges, 0u) << claim.name;
        claimed += claim.counts.bytes;
    }
    EXPECT_EQ(claimed, r.differingBytes);
}

INSTANTIATE_TEST_SUITE_P(Diff, Pairs, testing::ValuesIn(kPairs), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(DiffPairs, AnImportAddedToOneDllIsOneAddedFunctionAndTheRestMovedRvas) {
    DiffImage a, b;
    b.dlls[0].entries.push_back(ImportEntry::Name("Sleep", 9));
    const DiffPair pair(a, b);
    const diff::Result r = pair.run();
    std::vector<std::string> notChanged;
    for (const diff::Difference& d : r.differences)
        if (d.kind != diff::Kind::Changed) notChanged.push_back(Brief(d));
    EXPECT_EQ(notChanged, std::vector<std::string>{"added imports[KERNEL32.dll].functions[Sleep] - -> Sleep"});
    // The other DLL's functions are all still there, only their tables moved.
    for (const diff::Difference& d : r.differences)
        if (d.path.starts_with("imports[USER32.dll]")) {
            EXPECT_TRUE(d.path.ends_with("FirstThunk") || d.path.ends_with(".Name") ||
                        d.path.ends_with("HintNameArray") || d.path.ends_with("ImportAddressTable"))
                << d.path;
        }
    std::uint64_t claimed = 0;
    for (const diff::Claim& claim : r.claims) claimed += claim.counts.bytes;
    EXPECT_EQ(claimed, pair.differingBytes());
}

TEST(DiffPairs, DllsMatchWithoutRegardToCaseAndTellTheNameThatChanged) {
    DiffImage a, b;
    b.dlls[0].name = "kernel32.dll";
    const DiffPair pair(a, b);
    EXPECT_EQ(Briefs(pair.run()),
              std::vector<std::string>{"changed imports[KERNEL32.dll].name KERNEL32.dll -> kernel32.dll"});
}

TEST(DiffPairs, FlagsAreToldByNameBothWays) {
    DiffImage a, b;
    a.dllCharacteristics = 0x0020;  // HIGH_ENTROPY_VA
    b.dllCharacteristics = 0x0100;  // NX_COMPAT
    const diff::Result r = DiffPair(a, b).run();
    ASSERT_EQ(r.differences.size(), 1u);
    const diff::Difference& d = r.differences[0];
    EXPECT_TRUE(d.flags);
    EXPECT_EQ(d.flagsSet, std::vector<std::string>{"NX_COMPAT"});
    EXPECT_EQ(d.flagsCleared, std::vector<std::string>{"HIGH_ENTROPY_VA"});
    EXPECT_EQ(diff::ValuesText(d), "+ NX_COMPAT, \u2212 HIGH_ENTROPY_VA (00000020 -> 00000100)");
    EXPECT_EQ(d.a->number, 0x20u);
    EXPECT_EQ(d.b->number, 0x100u);
    EXPECT_EQ(d.a->offset, 0x80u + 0x5E);
}

TEST(DiffPairs, ASectionsAlignmentIsOneNameThatChanged) {
    const auto c = std::find_if(std::begin(kPairs), std::end(kPairs),
                                [](const PairCase& p) { return std::string(p.name) == "section alignment changed"; });
    ASSERT_NE(c, std::end(kPairs));
    const diff::Result r = Make(*c).run();
    ASSERT_EQ(r.differences.size(), 1u);
    EXPECT_EQ(diff::ValuesText(r.differences[0]), "+ ALIGN_4BYTES, \u2212 ALIGN_16BYTES (C0500040 -> C0300040)");
}

TEST(DiffPairs, AFieldsBytesAreClaimedByTheFieldAndNoiseSaysWhatWouldHideIt) {
    DiffImage a, b;
    Stamp(b);
    const diff::Result r = DiffPair(a, b).run(kQuiet);
    ASSERT_EQ(r.claims.size(), 2u);
    EXPECT_EQ(r.claims[0].name, "fileHeader.TimeDateStamp");
    EXPECT_EQ(r.claims[0].kind, ClaimKind::Field);
    EXPECT_EQ(r.claims[0].noise, Noise::Timestamps);
    EXPECT_EQ(r.claims[0].counts.bytes, 1u);  // 5E000000 -> 5F000000
    EXPECT_EQ(r.claims[1].name, "optionalHeader.CheckSum");
    EXPECT_EQ(r.claims[1].noise, Noise::CheckSum);
}

// The image a linker lays out with the other directories: TLS at 0x640 with
// callbacks at 0x680 (then their zero), an overlay at 0xA00, the certificate
// table at 0xA40 that ends the file; here the table holds one entry, and a
// block of base relocations (page 0x1000, two HIGHLOW entries) lies at 0x800
// and a load configuration of 0x40 bytes at 0x840.
struct DirectoriesCase {
    const char* name;
    std::function<void(PeBuilder&)> changeB;
    Options options;
    std::vector<std::string> expected;
    PeBuilder (*base)() = nullptr;  // SignedDirectoriesImage where none
};
void PrintTo(const DirectoriesCase& c, std::ostream* os) { *os << c.name; }

PeBuilder SignedDirectoriesImage() {
    PeBuilder pe = DirectoriesImage();
    pe.put32(0xA40, 0x1C).put16(0xA44, 0x0200).put16(0xA46, 2).putBytes(0xA48, std::vector<std::uint8_t>(20, 0x30));
    pe.put32(0x800, 0x1000).put32(0x804, 12).put16(0x808, 0x3010).put16(0x80A, 0x3020);
    pe.dataDirectory(5, 0x2200, 12);
    pe.put32(0x840, 0x40).put32(0x87C, 0x403004);
    pe.dataDirectory(10, 0x2240, 0x48);
    return pe;
}

// The Rich header as DirectoriesImage links it, with `entries` instead.
void Relink(PeBuilder& pe, const std::vector<RichEntrySpec>& entries) {
    pe.putBytes(0x80, std::vector<std::uint8_t>(0x80, 0));
    PutLinkedRichHeader(pe, 0x80, entries);
}
constexpr RichEntrySpec kRichC{0x0105, 30795, 12}, kRichCpp{0x0102, 30795, 1}, kRichImports{0x0001, 0, 40};

// DirectoriesImage64 (a CLR header at 0x408, its metadata at 0x500, the
// stream headers from 0x520) with an x64 exception table of three entries
// at 0x900 (RVA 0x2500).
PeBuilder ClrImage64() {
    PeBuilder pe = DirectoriesImage64();
    for (std::uint32_t k = 0; k < 3; ++k)
        pe.put32(0x900 + 12 * k, 0x1000 + 0x100 * k)
            .put32(0x904 + 12 * k, 0x1080 + 0x100 * k)
            .put32(0x908 + 12 * k, 0x3000 + 8 * k);
    pe.dataDirectory(3, 0x2500, 36);
    return pe;
}

const DirectoriesCase kDirectoriesCases[] = {
    {"a Rich entry's count changed",
     [](PeBuilder& pe) {
         Relink(pe, {{0x0105, 30795, 13}, kRichCpp, kRichImports});
     },
     {},
     {"changed rich.Key 5A89A227 -> B20E5237", "changed rich.entries[0105.784B].count 12 -> 13"}},
    {"a Rich entry added",
     [](PeBuilder& pe) {
         Relink(pe, {kRichC, kRichCpp, kRichImports, {0x0104, 30795, 2}});
     },
     {},
     {"changed rich.Key 5A89A227 -> 5E9B8353", "added rich.entries[0104.784B] - -> 0104.784B"}},
    {"a Rich entry's build changed is another entry",
     [](PeBuilder& pe) {
         Relink(pe, {{0x0105, 30796, 12}, kRichCpp, kRichImports});
     },
     {},
     {"changed rich.Key 5A89A227 -> 5A89B227", "removed rich.entries[0105.784B] 0105.784B -> -",
      "added rich.entries[0105.784C] - -> 0105.784C"}},
    {"a Rich header whose key is not its checksum",
     [](PeBuilder& pe) {
         PutRichHeader(pe, 0x80, {kRichC, kRichCpp, kRichImports}, 0x12345678);
     },
     {},
     {"changed rich.Key 5A89A227 -> 12345678", "changed rich.checksum valid -> 5A89A227"}},
    {"the Rich header removed",
     [](PeBuilder& pe) { pe.putBytes(0x80, std::vector<std::uint8_t>(0x80, 0)); },
     {},
     {"removed rich valid -> -"}},
    {"a CLR header added",
     [](PeBuilder& pe) {
         PutClrHeader(pe, 0x900, 0x2350, 0x6C);
         PutMetadata(pe, 0x950);
         pe.dataDirectory(14, 0x2300, 72);
     },
     {},
     {"changed dataDirectories[CLRRuntimeHeader].VirtualAddress 00000000 -> 00002300",
      "changed dataDirectories[CLRRuntimeHeader].Size 00000000 -> 00000048", "added clr - -> 00002300"}},
    {"the CLR header's flags changed",
     [](PeBuilder& pe) { pe.put32(0x408 + 16, 3); },
     {},
     {"changed clr.Flags 00000001 -> 00000003"},
     &ClrImage64},
    {"the CLR metadata's version changed",
     [](PeBuilder& pe) { pe.putString(0x510, "v2.0.50727"); },
     {},
     {"changed clr.metadata.Version v4.0.30319 -> v2.0.50727"},
     &ClrImage64},
    {"a CLR stream's size changed",
     [](PeBuilder& pe) { pe.put32(0x524, 0x0C); },
     {},
     {"changed clr.streams[#~].Size 00000010 -> 0000000C", "changed clr.streams[#~].data 4 bytes in 1"},
     &ClrImage64},
    {"a CLR stream renamed is another stream",
     [](PeBuilder& pe) { pe.putString(0x540 + 8, "#UX"); },
     {},
     {"removed clr.streams[#US] #US -> -", "added clr.streams[#UX] - -> #UX"},
     &ClrImage64},
    {"a byte of a CLR stream changed",
     [](PeBuilder& pe) { pe.put8(0x500 + 0x6C + 3, 0x55); },
     {},
     {"changed clr.streams[#~].data 1 bytes in 1"},
     &ClrImage64},
    {"an exception entry's EndAddress changed",
     [](PeBuilder& pe) { pe.put32(0x904 + 12, 0x1190); },
     {},
     {"changed exceptions[00001100].EndAddress 00001180 -> 00001190"},
     &ClrImage64},
    {"an exception entry's BeginAddress changed is another entry",
     [](PeBuilder& pe) { pe.put32(0x900 + 24, 0x1204); },
     {},
     {"removed exceptions[00001200] 00001200 -> -", "added exceptions[00001204] - -> 00001204"},
     &ClrImage64},
    {"an exception entry added at the end",
     [](PeBuilder& pe) {
         pe.put32(0x924, 0x1300).put32(0x928, 0x1380).put32(0x92C, 0x3018).dataDirectory(3, 0x2500, 48);
     },
     {},
     {"changed dataDirectories[Exception].Size 00000024 -> 00000030", "added exceptions[00001300] - -> 00001300"},
     &ClrImage64},
    {"the load configuration's security cookie moved",
     [](PeBuilder& pe) { pe.put32(0x87C, 0x403000); },
     {},
     {"changed loadConfig.SecurityCookie 00403004 -> 00403000"}},
    {"the load configuration grown by the SEH table's fields",
     [](PeBuilder& pe) { pe.put32(0x840, 0x48).put32(0x880, 0x402400).put32(0x884, 1); },
     {},
     {"changed loadConfig.Size 00000040 -> 00000048", "added loadConfig.SEHandlerTable - -> 00402400",
      "added loadConfig.SEHandlerCount - -> 00000001"}},
    {"a relocation moved in its page",
     [](PeBuilder& pe) { pe.put16(0x80A, 0x3024); },
     {},
     {"removed relocations[00001000].entries[020] HIGHLOW -> -",
      "added relocations[00001000].entries[024] - -> HIGHLOW"}},
    {"a relocation made a HIGHADJ with its parameter",
     [](PeBuilder& pe) {
         pe.put32(0x804, 14).put16(0x80A, 0x4020).put16(0x80C, 0x1234);
         pe.dataDirectory(5, 0x2200, 14);
     },
     {},
     {"changed dataDirectories[BaseRelocation].Size 0000000C -> 0000000E",
      "changed relocations[00001000].SizeOfBlock 0000000C -> 0000000E",
      "changed relocations[00001000].entries[020].type HIGHLOW -> HIGHADJ"}},
    {"a relocation's type changed",
     [](PeBuilder& pe) { pe.put16(0x80A, 0xA020); },
     {},
     {"changed relocations[00001000].entries[020].type HIGHLOW -> DIR64"}},
    {"a relocation block added",
     [](PeBuilder& pe) {
         pe.put32(0x80C, 0x2000).put32(0x810, 10).put16(0x814, 0x3000);
         pe.dataDirectory(5, 0x2200, 22);
     },
     {},
     {"changed dataDirectories[BaseRelocation].Size 0000000C -> 00000016",
      "added relocations[00002000] - -> 00002000"}},
    {"a relocation block's last entry dropped",
     [](PeBuilder& pe) { pe.put32(0x804, 10); },
     {},
     {"changed relocations[00001000].SizeOfBlock 0000000C -> 0000000A",
      "removed relocations[00001000].entries[020] HIGHLOW -> -"}},
    {"a TLS callback changed",
     [](PeBuilder& pe) { pe.put32(0x684, 0x401030); },
     {},
     {"changed tls.callbacks[1] 00401020 -> 00401030"}},
    {"a TLS callback added",
     [](PeBuilder& pe) { pe.put32(0x688, 0x401030).put32(0x68C, 0); },
     {},
     {"added tls.callbacks[2] - -> 00401030"}},
    {"a TLS callback removed",
     [](PeBuilder& pe) { pe.put32(0x684, 0); },
     {},
     {"removed tls.callbacks[1] 00401020 -> -"}},
    {"the TLS directory's SizeOfZeroFill changed",
     [](PeBuilder& pe) { pe.put32(0x650, 0x10); },
     {},
     {"changed tls.SizeOfZeroFill 00000000 -> 00000010"}},
    {"a signature after the overlay changed",
     [](PeBuilder& pe) { pe.put8(0xA50, 0x31); },
     {},
     {"changed certificates[1].bCertificate 1 bytes in 1"}},
    {"a signature after the overlay changed, signatures hidden",
     [](PeBuilder& pe) { pe.put8(0xA50, 0x31); },
     {.ignoreSignature = true},
     {}},
    {"the overlay before a signature changed, signatures hidden",
     [](PeBuilder& pe) { pe.put8(0xA05, 'X'); },
     {.ignoreSignature = true},
     {"changed overlay 1 bytes in 1"}},
    {"the padding after the last certificate changed",
     [](PeBuilder& pe) { pe.put8(0xA5F, 1); },
     {},
     {"changed certificates 1 bytes in 1"}},
};

class DirectoriesPairs : public testing::TestWithParam<DirectoriesCase> {};

TEST_P(DirectoriesPairs, TellTheirDifferencesAndClaimEveryDifferingByteOnce) {
    const DirectoriesCase& c = GetParam();
    const auto base = c.base ? c.base : &SignedDirectoriesImage;
    PeBuilder b = base();
    c.changeB(b);
    const DiffPair pair(base().build(), b.build());
    const diff::Result r = pair.run(c.options);
    EXPECT_EQ(Briefs(r), c.expected);
    std::uint64_t claimed = 0;
    for (const diff::Claim& claim : r.claims) claimed += claim.counts.bytes;
    EXPECT_EQ(claimed, pair.differingBytes());
    EXPECT_EQ(r.differingBytes, pair.differingBytes());
}

INSTANTIATE_TEST_SUITE_P(Diff, DirectoriesPairs, testing::ValuesIn(kDirectoriesCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(DiffPairs, AnExportsNameIsClaimedWithItsTerminatingZero) {
    // A name added before the others: B's name tables grow, its strings lie
    // later and begin with "Alias", so A's "Gamma\0" differs in all six bytes,
    // its zero too, where B's "Alias" lies; A's claim, first on a tie, takes the zero.
    DiffImage a, b;
    b.exports.names = {{"Alias", 0}, {"Alpha", 0}, {"Beta", 1}, {"Gamma", 2}};
    const diff::Result r = DiffPair(a, b).run();
    const auto bytes = [&r](std::string_view name) {
        const auto c =
            std::find_if(r.claims.begin(), r.claims.end(), [&](const diff::Claim& x) { return x.name == name; });
        return c == r.claims.end() ? 0 : c->counts.bytes;
    };
    EXPECT_EQ(bytes("exports[3 Gamma].name"), 11u);
    EXPECT_EQ(bytes("exports[1 Alias].name"), 2u);
}

TEST(DiffPairs, SectionDataClaimsNameTheirSectionAndCountRanges) {
    DiffImage a, b;
    b.text[0] ^= 1;
    b.text[1] ^= 1;
    b.text[10] ^= 1;
    const diff::Result r = DiffPair(a, b).run();
    ASSERT_EQ(r.claims.size(), 1u);
    EXPECT_EQ(r.claims[0].name, "sections[.text].data");
    EXPECT_EQ(r.claims[0].kind, ClaimKind::SectionData);
    EXPECT_EQ(r.claims[0].section, ".text");
    EXPECT_EQ(r.claims[0].counts.bytes, 3u);
    EXPECT_EQ(r.claims[0].counts.ranges, 2u);
    EXPECT_EQ(Briefs(r), std::vector<std::string>{"changed sections[.text].data 3 bytes in 2"});
}

TEST(DiffPairs, PeThirtyTwoBesideItsPePlusTwinMatchesFieldsByNameAndClaimsEveryByte) {
    DiffImage a, b;
    b.layout = pe::Layout::Pe32Plus;
    const DiffPair pair(a, b);
    const diff::Result r = pair.run();
    const std::vector<std::string> briefs = Briefs(r);
    for (const char* expected :
         {"changed optionalHeader.Magic 0000010B -> 0000020B", "removed optionalHeader.BaseOfData 00000000 -> -",
          "changed optionalHeader.ImageBase 00400000 -> 0000000140000000",
          "changed fileHeader.Machine 14C-INTEL 80386 or better -> 8664-AMD64 (x64)"})
        EXPECT_NE(std::find(briefs.begin(), briefs.end(), expected), briefs.end()) << expected;
    std::uint64_t claimed = 0;
    for (const diff::Claim& claim : r.claims) claimed += claim.counts.bytes;
    EXPECT_EQ(claimed, pair.differingBytes());
    EXPECT_EQ(r.differingBytes, pair.differingBytes());
}

// Delay-loaded DLLs laid out by AddDelayImports: a's are kDelayed, b's each
// case's; names of one length keep the rest of the layout where it was.
struct DelayCase {
    const char* name;
    std::vector<DelayDllSpec> b;
    Options options;
    std::vector<std::string> expected;
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

const std::vector<DelayDllSpec> kDelayed = {
    {"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x10), ImportEntry::Name("GetDC", 0x20)}},
    {"SHELL32.dll", {ImportEntry::Ordinal(7)}},
};
std::vector<DelayDllSpec> Delayed(const std::function<void(std::vector<DelayDllSpec>&)>& change) {
    std::vector<DelayDllSpec> dlls = kDelayed;
    change(dlls);
    return dlls;
}

const DelayCase kDelayCases[] = {
    {"the same delay-load imports", kDelayed, {}, {}},
    {"a delay-loaded DLL added",
     Delayed([](auto& d) {
         d.push_back({"OLE32.dll", {ImportEntry::Name("CoInitialize", 1)}});
     }),
     {},
     {"changed dataDirectories[DelayImport].Size 00000060 -> 00000080",
      "changed sections[.didat].VirtualSize 000000D8 -> 00000130",
      "changed delayImports[USER32.dll].DllNameRVA 00007060 -> 00007080",
      "changed delayImports[USER32.dll].ModuleHandleRVA 00007070 -> 00007090",
      "changed delayImports[USER32.dll].ImportAddressTableRVA 00007088 -> 000070A8",
      "changed delayImports[USER32.dll].ImportNameTableRVA 00007078 -> 00007098",
      "changed delayImports[USER32.dll].functions[MessageBoxA].ImportNameTable 00007098 -> 000070B8",
      "changed delayImports[USER32.dll].functions[GetDC].ImportNameTable 000070A8 -> 000070C8",
      "changed delayImports[SHELL32.dll].DllNameRVA 000070B0 -> 000070D0",
      "changed delayImports[SHELL32.dll].ModuleHandleRVA 000070C0 -> 000070E0",
      "changed delayImports[SHELL32.dll].ImportAddressTableRVA 000070D0 -> 000070F0",
      "changed delayImports[SHELL32.dll].ImportNameTableRVA 000070C8 -> 000070E8",
      "added delayImports[OLE32.dll] - -> OLE32.dll"}},
    {"a delay-loaded function's hint changed",
     Delayed([](auto& d) { d[0].entries[1].hint = 0x21; }),
     {},
     {"changed delayImports[USER32.dll].functions[GetDC].Hint 00000020 -> 00000021"}},
    {"a delay-loaded function renamed is another function",
     Delayed([](auto& d) { d[0].entries[1].name = "GetDX"; }),
     {},
     {"removed delayImports[USER32.dll].functions[GetDC] GetDC -> -",
      "added delayImports[USER32.dll].functions[GetDX] - -> GetDX"}},
    {"a delay-loaded ordinal changed",
     Delayed([](auto& d) { d[1].entries[0] = ImportEntry::Ordinal(8); }),
     {},
     {"removed delayImports[SHELL32.dll].functions[#7] #7 -> -",
      "added delayImports[SHELL32.dll].functions[#8] - -> #8"}},
    {"a delay-loaded DLL's name in another case is the same DLL",
     Delayed([](auto& d) { d[0].name = "user32.DLL"; }),
     {},
     {"changed delayImports[USER32.dll].name USER32.dll -> user32.DLL"}},
    {"a delay-load descriptor's timestamp changed",
     Delayed([](auto& d) { d[1].timeDateStamp = 0x5F000000; }),
     {},
     {"changed delayImports[SHELL32.dll].TimeDateStamp 00000000 -> 5F000000"}},
    // A bound DLL's stamp, as an import descriptor's: not the build's own, so not hidden with the timestamps.
    {"a delay-load descriptor's timestamp changed, timestamps hidden",
     Delayed([](auto& d) { d[1].timeDateStamp = 0x5F000000; }),
     {.ignoreTimestamps = true},
     {"changed delayImports[SHELL32.dll].TimeDateStamp 00000000 -> 5F000000"}},
};

class DelayPairs : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayPairs, TellTheirDifferencesAndClaimEveryDifferingByteOnce) {
    const DelayCase& c = GetParam();
    PeBuilder a, b;
    AddDelayImports(a, kDelayed);
    AddDelayImports(b, c.b);
    const DiffPair pair(a.build(), b.build());
    const diff::Result r = pair.run(c.options);
    EXPECT_EQ(Briefs(r), c.expected);
    std::uint64_t claimed = 0;
    for (const diff::Claim& claim : r.claims) {
        claimed += claim.counts.bytes;
        EXPECT_NE(claim.kind, ClaimKind::SectionData) << claim.name;
    }
    EXPECT_EQ(claimed, pair.differingBytes());
    EXPECT_EQ(r.differingBytes, pair.differingBytes());
}

INSTANTIATE_TEST_SUITE_P(Diff, DelayPairs, testing::ValuesIn(kDelayCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

}  // namespace
}  // namespace korvane::test
