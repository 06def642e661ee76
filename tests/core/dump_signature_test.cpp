// korvane-dump's `hashes` and `signature` parts as a script sees them: the
// verdict and digests the model gives, in text, --json and --ndjson, held to
// the published schema on signed, changed, unsigned and damaged images; and
// neither part in a run without --only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/hashes/file_hashes.h"
#include "model/hashes/hashes_texts.h"
#include "model/image.h"
#include "model/signature/signature.h"
#include "model/signature/signature_texts.h"
#include "support/dump_run.h"
#include "support/pe_builder.h"
#include "support/shell_run.h"
#include "support/signing.h"

namespace korvane {
namespace {

using test::PeBuilder;
using test::RunDump;

std::vector<std::uint8_t> Sample() {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".data", 0x200, 0x2000, 0x200, 0x600, 0xC0000040});
    for (int i = 0; i < 0x200; ++i) pe.put8(0x400 + i, static_cast<std::uint8_t>(i * 7));
    test::AddImports(pe, {{"KERNEL32.dll", {test::ImportEntry::Name("ExitProcess")}}}, 0x3000, 0x800);
    return pe.fileSize(0xA00).build();
}

// A certificate table at `offset` of `size` bytes holding one entry of
// `length` (revision 2.0, PKCS#7 type, zeros after its header).
std::vector<std::uint8_t> WithEntry(std::uint32_t offset, std::uint32_t size, std::uint32_t length,
                                    std::uint64_t fileSize) {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.dataDirectory(4, offset, size);
    if (offset + 8 <= fileSize) pe.put32(offset, length).put16(offset + 4, 0x0200).put16(offset + 6, 2);
    return pe.fileSize(fileSize).build();
}

std::string Verdict(const std::vector<std::uint8_t>& bytes) {
    return model::signature::VerdictText(
        model::signature::DecodeSignature(model::Image(ByteView(bytes.data(), bytes.size()))));
}

class DumpSignature : public ::testing::Test {
protected:
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& bytes) {
        return test::SignSelfSigned(dir, bytes, "Korvane Dump Signer");
    }

    test::TempDir dir;
};

TEST_F(DumpSignature, VerdictsAndDigestsInEveryFormatMatchTheSchema) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string verdict;
    };
    std::vector<Case> cases = {
        {"unsigned.exe", Sample(), "not signed"},
        // The table's offset one byte before the file's end, and at it.
        {"last-byte.exe", WithEntry(0x5FF, 1, 0, 0x600), std::string(model::signature::kNoSignatureText)},
        {"past-end.exe", WithEntry(0x600, 8, 8, 0x600), std::string(model::signature::kTablePastEndText)},
        {"in-headers.exe", WithEntry(0x100, 8, 8, 0x600), std::string(model::signature::kTableInHeadersText)},
        // dwLength 7 (shorter than its own header) and 8 (an empty entry).
        {"length7.exe", WithEntry(0x5F0, 0x10, 7, 0x600), std::string(model::signature::kNoSignatureText)},
        {"length8.exe", WithEntry(0x5F0, 0x10, 8, 0x600), std::string(model::signature::kUnreadableText)},
    };
    const std::vector<std::uint8_t> signedBytes = sign(Sample());
    if (!signedBytes.empty()) {
        cases.push_back({"signed.exe", signedBytes, "Signed by Korvane Dump Signer, digest matches"});
        auto changed = signedBytes;
        changed[0x410] ^= 0x01;
        cases.push_back({"changed.exe", changed, std::string(model::signature::kDigestMismatchText)});
    }
    std::vector<std::string> files;
    for (const Case& c : cases) {
        ASSERT_EQ(Verdict(c.bytes), c.verdict) << c.name;
        files.push_back(dir.write("in-" + c.name, c.bytes));
    }

    std::vector<std::string> args = {"--json", "--only", "hashes,signature"};
    args.insert(args.end(), files.begin(), files.end());
    const test::RunResult json = RunDump(dir, args);
    ASSERT_EQ(json.code, 0) << json.err;
    args[0] = "--ndjson";
    const test::RunResult ndjson = RunDump(dir, args);
    ASSERT_EQ(ndjson.code, 0) << ndjson.err;
    args.erase(args.begin());
    const test::RunResult text = RunDump(dir, args);
    ASSERT_EQ(text.code, 0) << text.err;

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_NE(json.out.find("\"verdict\":\"" + c.verdict + "\""), std::string::npos) << c.name;
        EXPECT_NE(text.out.find("  Verdict:  " + c.verdict + "\n"), std::string::npos) << c.name;
        const model::Image image(ByteView(c.bytes.data(), c.bytes.size()));
        const model::hashes::FileHashes h = model::hashes::DecodeHashes(image);
        const std::string sha256 = model::hashes::DigestText(h.file.digest(model::hashes::Algorithm::Sha256));
        EXPECT_NE(json.out.find("\"sha256\":\"" + sha256 + "\""), std::string::npos) << c.name;
        EXPECT_NE(text.out.find("  SHA-256:  " + sha256 + "\n"), std::string::npos) << c.name;
    }
    if (!signedBytes.empty()) {
        // The signer's certificate and its thumbprint, as libcrypto reads it.
        EXPECT_NE(json.out.find("\"subject\":\"CN=Korvane Dump Signer\""), std::string::npos);
        EXPECT_NE(text.out.find("Certificate 1 (signer): Korvane Dump Signer\n"), std::string::npos) << text.out;
    }

    const std::string jsonFile = dir.file("out.json"), ndjsonFile = dir.file("out.ndjson");
    std::ofstream(jsonFile, std::ios::binary) << json.out;
    std::ofstream(ndjsonFile, std::ios::binary) << ndjson.out;
    for (const std::string& f : {jsonFile, ndjsonFile}) {
        const auto [code, report] = test::CheckAgainstSchema(dir, "korvane-dump.schema.json", f);
        EXPECT_EQ(code, 0) << f << "\n" << report;
    }
    // A key the schema does not name, in either part, is refused: the check is seen to check.
    for (const std::string& part : {std::string("\"hashes\":{"), std::string("\"signature\":{")}) {
        std::string line = ndjson.out.substr(0, ndjson.out.find('\n'));
        const std::size_t at = line.find(part);
        ASSERT_NE(at, std::string::npos) << part;
        line.insert(at + part.size(), "\"unknown\":1,");
        const std::string wrong = dir.file("wrong.ndjson");
        std::ofstream(wrong, std::ios::binary) << line << "\n";
        const auto [code, report] = test::CheckAgainstSchema(dir, "korvane-dump.schema.json", wrong);
        EXPECT_EQ(code, 1) << part << "\n" << report;
    }
}

// A certificate table at 0x600 of `entries` in a row, each its dwLength,
// its type and its body, padded to 8 bytes; the table's size their sum.
struct RawEntry {
    std::uint32_t length;
    std::vector<std::uint8_t> body;
    std::uint16_t type = model::signature::kCertTypePkcsSignedData;
};
std::vector<std::uint8_t> WithEntries(const std::vector<RawEntry>& entries) {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    std::uint32_t at = 0x600;
    for (const RawEntry& e : entries) {
        pe.put32(at, e.length).put16(at + 4, 0x0200).put16(at + 6, e.type);
        pe.putBytes(at + 8, e.body);
        at += (std::max<std::uint32_t>(8 + static_cast<std::uint32_t>(e.body.size()), 8) + 7) & ~7u;
    }
    pe.dataDirectory(4, 0x600, at - 0x600);
    return pe.fileSize(at).build();
}

// The signature part's JSON of one file, as a script reads it.
std::string DumpOne(const test::TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const test::RunResult r = RunDump(dir, {"--json", "--only", "signature", dir.write(name, bytes)});
    EXPECT_EQ(r.code, 0) << name << "\n" << r.err;
    return r.out;
}

// Each damaged or hostile table the way a user meets it, through
// korvane-dump: bounded, the verdict saying what the file holds.
TEST_F(DumpSignature, HostileTablesGiveTheirVerdictsThroughTheDump) {
    namespace s = model::signature;
    // 1,000 nested SEQUENCEs, each header's length all that follows it.
    std::vector<std::uint8_t> deep(4 * 1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::size_t inner = 4 * (999 - i);
        deep[4 * i] = 0x30;
        deep[4 * i + 1] = 0x82;
        deep[4 * i + 2] = static_cast<std::uint8_t>(inner >> 8);
        deep[4 * i + 3] = static_cast<std::uint8_t>(inner);
    }
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string verdict;
        std::string shows;  // a piece of the JSON that must be there
    };
    const std::string tooShort = "\"state\":\"dwLength shorter than its own header\"";
    const std::string pastTable = "\"state\":\"dwLength runs past the table\"";
    std::vector<Case> cases = {
        {"length0.exe", WithEntry(0x5F0, 0x10, 0, 0x600), std::string(s::kNoSignatureText), tooShort},
        {"length7.exe", WithEntry(0x5F0, 0x10, 7, 0x600), std::string(s::kNoSignatureText), tooShort},
        {"length-table.exe", WithEntry(0x5F0, 0x10, 0x10, 0x600), std::string(s::kUnreadableText),
         "\"state\":\"read\""},
        {"length-past-table.exe", WithEntry(0x5F0, 0x10, 0x11, 0x600), std::string(s::kNoSignatureText), pastTable},
        {"length-max.exe", WithEntry(0x5F0, 0x10, 0xFFFFFFFF, 0x600), std::string(s::kNoSignatureText), pastTable},
        // The offset where offset + size would wrap 32 bits, and a size past the file's end.
        {"offset-max.exe", WithEntry(0xFFFFFFF0, 0x10, 8, 0x600), std::string(s::kTablePastEndText), ""},
        {"size-past-end.exe", WithEntry(0x5F0, 0x1000, 0x10, 0x600), std::string(s::kUnreadableText),
         "\"table\":\"" + std::string(s::TableStateText(s::TableState::Cut)) + "\""},
        {"offset-in-headers.exe", WithEntry(0x3F8, 8, 8, 0x600), std::string(s::kTableInHeadersText), ""},
        {"not-der.exe", WithEntries({{16, std::vector<std::uint8_t>(8, 0xFF)}}), std::string(s::kUnreadableText),
         "\"state\":\"" + std::string(s::SignatureStateText(s::SignatureState::NotDer)) + "\""},
        {"nested-1000.exe", WithEntries({{static_cast<std::uint32_t>(8 + deep.size()), deep}}),
         std::string(s::kUnreadableText), ""},
        // Many tiny entries, up to the limit and one past it.
        {"entries-256.exe",
         WithEntries(std::vector<RawEntry>(s::kDefaultLimits.entries, RawEntry{8, {}, s::kCertTypeX509})),
         std::string(s::kNoSignatureText), ""},
        {"entries-257.exe",
         WithEntries(std::vector<RawEntry>(s::kDefaultLimits.entries + 1, RawEntry{8, {}, s::kCertTypeX509})),
         std::string(s::kNoSignatureText), "\"entriesLeftOut\":\"" + std::string(s::kEntriesLeftOutText) + "\""},
    };
    for (const Case& c : cases) {
        const std::string out = DumpOne(dir, c.name, c.bytes);
        EXPECT_NE(out.find("\"verdict\":\"" + c.verdict + "\""), std::string::npos) << c.name << "\n" << out;
        if (!c.shows.empty()) {
            EXPECT_NE(out.find(c.shows), std::string::npos) << c.name << "\n" << out;
        }
        if (c.name == "entries-256.exe") {
            EXPECT_EQ(out.find(std::string(s::kEntriesLeftOutText)), std::string::npos);
        }
    }
}

// A signed file's PKCS#7 cut short, its chain past the limit, and its last
// section running over the table, through korvane-dump.
TEST_F(DumpSignature, SignedFilesCutLongChainedOrOverlappedThroughTheDump) {
    namespace s = model::signature;
    const auto signedBytes = sign(Sample());
    if (signedBytes.empty()) GTEST_SKIP() << "openssl or osslsigncode is not installed";
    const s::SignatureRecord r = s::DecodeSignature(model::Image(ByteView(signedBytes.data(), signedBytes.size())));
    ASSERT_EQ(r.entries.size(), 1u);
    // dwLength cut to the PKCS#7's first half and to its first 9 bytes: unreadable, never decoded.
    for (const std::uint32_t cut : {r.entries[0].length / 2, 9u}) {
        auto shorter = signedBytes;
        for (int i = 0; i < 4; ++i) shorter[r.offset + i] = static_cast<std::uint8_t>(cut >> (8 * i));
        const std::string out = DumpOne(dir, "cut" + std::to_string(cut) + ".exe", shorter);
        EXPECT_NE(out.find("\"verdict\":\"" + std::string(s::kUnreadableText) + "\""), std::string::npos) << out;
    }
    // A chain as long as the limit, and one longer: the notice, and the signer still named.
    for (const std::size_t total : {s::kDefaultLimits.certificates, s::kDefaultLimits.certificates + 1}) {
        const auto chained = test::SignSelfSigned(dir, Sample(), "Korvane Chain Signer", static_cast<int>(total) - 1);
        ASSERT_FALSE(chained.empty());
        const std::string out = DumpOne(dir, "chain" + std::to_string(total) + ".exe", chained);
        EXPECT_NE(out.find("\"verdict\":\"Signed by Korvane Chain Signer, digest matches\""), std::string::npos)
            << total << "\n"
            << out.substr(0, 2000);
        EXPECT_NE(out.find("\"certificateCount\":{\"text\":\"" +
                           std::to_string(std::min(total, s::kDefaultLimits.certificates)) + "\""),
                  std::string::npos)
            << out.substr(0, 2000);
        EXPECT_EQ(out.find(std::string(s::kCertificatesLeftOutText)) != std::string::npos,
                  total > s::kDefaultLimits.certificates);
    }
    // The last section's raw data stated over the table, signed so: the
    // table is not hashed, and osslsigncode's calculated digest is the dump's.
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".data", 0x2000, 0x2000, 0x2000, 0x600, 0xC0000040});
    for (int i = 0; i < 0x200; ++i) pe.put8(0x600 + i, static_cast<std::uint8_t>(i * 5));
    const auto overlapped = sign(pe.fileSize(0x800).build());
    ASSERT_FALSE(overlapped.empty());
    const std::string path = dir.write("overlap.exe", overlapped);
    const std::string out = DumpOne(dir, "overlap-dump.exe", overlapped);
    const std::string verify = dir.file("verify.txt");
    ASSERT_NE(
        std::system(("osslsigncode verify -in " + test::Quoted(path) + " >" + test::Quoted(verify) + " 2>&1").c_str()),
        -1);
    const std::string text = test::Slurp(verify);
    const std::size_t at = text.find("Calculated message digest");
    ASSERT_NE(at, std::string::npos) << text;
    std::string calculated = text.substr(text.find(": ", at) + 2, 64);
    std::transform(calculated.begin(), calculated.end(), calculated.begin(), ::tolower);
    EXPECT_NE(out.find("\"computedDigest\":\"" + calculated + "\""), std::string::npos) << text << "\n" << out;
    EXPECT_NE(out.find("\"verdict\":\"Signed by Korvane Dump Signer, digest matches\""), std::string::npos) << out;
}

TEST_F(DumpSignature, NotInTheDefaultRunAndEachAloneByName) {
    const std::string file = dir.write("sample.exe", Sample());
    const test::RunResult all = RunDump(dir, {"--json", file});
    ASSERT_EQ(all.code, 0);
    EXPECT_EQ(all.out.find("\"hashes\""), std::string::npos);
    EXPECT_EQ(all.out.find("\"signature\""), std::string::npos);
    const test::RunResult hashes = RunDump(dir, {"--json", "--only", "hashes", file});
    EXPECT_NE(hashes.out.find("\"hashes\":{"), std::string::npos);
    EXPECT_EQ(hashes.out.find("\"signature\""), std::string::npos);
    const test::RunResult signature = RunDump(dir, {"--json", "--only=signature", file});
    EXPECT_NE(signature.out.find("\"signature\":{"), std::string::npos);
    EXPECT_EQ(signature.out.find("\"hashes\""), std::string::npos);
    const test::RunResult help = RunDump(dir, {"--help"});
    EXPECT_NE(help.out.find("signature, hashes"), std::string::npos) << help.out;
}

TEST_F(DumpSignature, TheSectionBudgetsNoticeAndAnOverlayOrNone) {
    // Four sections over the whole file: the default budget (4 passes) hashes
    // them all; a fifth is left out, and the notice says so.
    for (const int sections : {4, 5}) {
        PeBuilder pe;
        for (int i = 0; i < sections; ++i) pe.addSection({"all", 0x800, 0x1000u * (i + 1), 0x800, 0, 0});
        const auto bytes = pe.fileSize(0x800).build();
        const std::string file = dir.write("budget" + std::to_string(sections) + ".exe", bytes);
        const test::RunResult r = RunDump(dir, {"--json", "--only", "hashes", file});
        ASSERT_EQ(r.code, 0);
        const std::string notice = "\"sectionsLeftOut\":\"" + std::string(model::hashes::kSectionsLeftOutText) + "\"";
        EXPECT_EQ(r.out.find(notice) != std::string::npos, sections == 5) << r.out;
        EXPECT_EQ(r.out.find("\"sectionsLeftOut\":null") != std::string::npos, sections == 4);
    }
    // An overlay of one byte, and none.
    for (const std::uint64_t size : {std::uint64_t{0xA01}, std::uint64_t{0xA00}}) {
        PeBuilder pe;
        pe.addSection({".text", 0x600, 0x1000, 0x600, 0x400, 0});
        const std::string file = dir.write("overlay" + std::to_string(size) + ".exe", pe.fileSize(size).build());
        const test::RunResult r = RunDump(dir, {"--json", "--only", "hashes", file});
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.out.find("\"overlay\":null") != std::string::npos, size == 0xA00) << r.out;
        EXPECT_EQ(r.out.find("\"overlay\":{\"offset\":{\"text\":\"00000A00\"") != std::string::npos, size == 0xA01)
            << r.out;
        const test::RunResult t = RunDump(dir, {"--only", "hashes", file});
        EXPECT_EQ(t.out.find("  Overlay:  (no overlay)\n") != std::string::npos, size == 0xA00) << t.out;
    }
}

}  // namespace
}  // namespace korvane
