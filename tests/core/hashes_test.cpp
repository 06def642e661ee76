// Hashes of an image: the file, each section's raw data and the overlay
// from one pass (the same on one thread or six, in any chunk size), the
// loader's checksum, the imphash by pefile's rules and the Rich header hash.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "model/hashes/checksum.h"
#include "model/hashes/file_hashes.h"
#include "model/hashes/hashes_texts.h"
#include "model/hashes/imphash.h"
#include "model/hashes/rich_hash.h"
#include "model/image.h"
#include "pe/number_text.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using namespace model::hashes;
using test::DllSpec;
using test::ImportEntry;
using test::PeBuilder;

// The digest of bytes [offset, offset + size) as libcrypto's one-shot call gives it.
std::string Expected(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint64_t size,
                     const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(bytes.data() + offset, size, out, &n, md, nullptr), 1);
    return HexBytes({out, n});
}

void ExpectDigests(const RangeHashes& r, const std::vector<std::uint8_t>& bytes, std::uint64_t offset,
                   std::uint64_t size) {
    EXPECT_EQ(r.offset, offset);
    EXPECT_EQ(r.hashedSize, size);
    EXPECT_EQ(DigestText(r.digest(Algorithm::Md5)), Expected(bytes, offset, size, EVP_md5()));
    EXPECT_EQ(DigestText(r.digest(Algorithm::Sha1)), Expected(bytes, offset, size, EVP_sha1()));
    EXPECT_EQ(DigestText(r.digest(Algorithm::Sha256)), Expected(bytes, offset, size, EVP_sha256()));
}

// Bytes that differ from place to place, so a digest of the wrong range shows.
void Fill(PeBuilder& pe, std::uint64_t from, std::uint64_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 131 + i / 251) ^ (from + i) >> 8);
    pe.putBytes(from, b);
}

TEST(Hashes, KnownDigestsOfTheWholeFile) {
    std::vector<std::uint8_t> bytes = PeBuilder().fileSize(0x200).build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const FileHashes h = DecodeHashes(image);
    ASSERT_TRUE(h.present);
    ExpectDigests(h.file, bytes, 0, bytes.size());
    EXPECT_EQ(h.file.digest(Algorithm::Sha256).size, 32);
    EXPECT_EQ(h.file.digest(Algorithm::Sha1).size, 20);
    EXPECT_EQ(h.file.digest(Algorithm::Md5).size, 16);
    EXPECT_EQ(DigestText(DigestText(Algorithm::Md5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hashes, SectionsAsTheTableStatesThemAndTheOverlay) {
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x600, 0x400, 0});
    pe.addSection({".bss", 0x1000, 0x2000, 0, 0, 0});            // no raw data
    pe.addSection({".cut", 0x1000, 0x3000, 0x1000, 0xC00, 0});   // runs past the end
    pe.addSection({".far", 0x1000, 0x4000, 0x200, 0x9000, 0});   // starts past the end
    pe.addSection({".end", 0x1000, 0x5000, 0x200, 0x1400, 0});   // starts at the end
    pe.addSection({".last", 0x1000, 0x6000, 0x200, 0x13FF, 0});  // starts at the last byte
    Fill(pe, 0x400, 0x1000);
    const auto bytes = pe.fileSize(0x1400).build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    for (const std::uint64_t parallelFrom : {std::uint64_t{1} << 40, std::uint64_t{0}}) {
        Limits limits;
        limits.chunkBytes = 4096;  // ranges cross chunks
        limits.parallelFrom = parallelFrom;
        const FileHashes h = DecodeHashes(image, limits);
        ASSERT_EQ(h.sections.size(), 6u);
        EXPECT_EQ(h.sections[0].state, RangeState::Hashed);
        ExpectDigests(h.sections[0], bytes, 0x400, 0x600);
        EXPECT_EQ(h.sections[1].state, RangeState::Empty);
        EXPECT_TRUE(h.sections[1].digest(Algorithm::Md5).empty());
        EXPECT_EQ(h.sections[2].state, RangeState::Cut);
        EXPECT_EQ(h.sections[2].statedSize, 0x1000u);
        ExpectDigests(h.sections[2], bytes, 0xC00, 0x800);
        EXPECT_EQ(h.sections[3].state, RangeState::Outside);
        EXPECT_TRUE(h.sections[3].digest(Algorithm::Sha256).empty());
        EXPECT_EQ(h.sections[4].state, RangeState::Outside);
        EXPECT_EQ(h.sections[4].hashedSize, 0u);
        EXPECT_TRUE(h.sections[4].digest(Algorithm::Md5).empty());
        EXPECT_EQ(h.sections[5].state, RangeState::Cut);
        ExpectDigests(h.sections[5], bytes, 0x13FF, 1);
        // The rows show each state in words and the bytes hashed, not the bytes stated.
        std::vector<std::string> rows;
        for (const auto& row : SectionHashRows(image, h))
            rows.push_back(row.name + " " + row.fields[1].text + " " + row.fields[2].text);
        EXPECT_EQ(rows,
                  (std::vector<std::string>{".text 00000600 hashed", ".bss 00000000 no raw data",
                                            ".cut 00000800 cut: runs past the end of the file, hashed to the end",
                                            ".far 00000000 outside the file", ".end 00000000 outside the file",
                                            ".last 00000001 cut: runs past the end of the file, hashed to the end"}));
        // The cut section reaches the end: no overlay.
        EXPECT_FALSE(h.overlay.has_value());
        ExpectDigests(h.file, bytes, 0, bytes.size());
    }
}

TEST(Hashes, TheOverlayStartsAfterTheLastRawDataWhereverItLies) {
    PeBuilder pe;
    pe.addSection({".b", 0x1000, 0x2000, 0x200, 0x800, 0});
    pe.addSection({".a", 0x1000, 0x1000, 0x400, 0x400, 0});  // ends at 0x800, before .b's end
    pe.addSection({".bss", 0x1000, 0x3000, 0, 0xF00, 0});    // no raw data, wherever it points
    Fill(pe, 0x400, 0xC00);
    const auto bytes = pe.fileSize(0x1003).build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const FileHashes h = DecodeHashes(image);
    ASSERT_TRUE(h.overlay.has_value());
    ExpectDigests(*h.overlay, bytes, 0xA00, 0x1003 - 0xA00);
    EXPECT_EQ(OverlayTexts(h)[0].text, "00000A00");

    // Without sections the overlay follows SizeOfHeaders.
    const auto bare = PeBuilder().nt32(pe::kSizeOfHeaders, 0x200).fileSize(0x300).build();
    const model::Image bareImage(ByteView(bare.data(), bare.size()));
    const FileHashes b = DecodeHashes(bareImage);
    ASSERT_TRUE(b.overlay.has_value());
    EXPECT_EQ(b.overlay->offset, 0x200u);
    // And when the headers end the file there is none.
    const auto whole = PeBuilder().nt32(pe::kSizeOfHeaders, 0x300).fileSize(0x300).build();
    const model::Image wholeImage(ByteView(whole.data(), whole.size()));
    EXPECT_FALSE(DecodeHashes(wholeImage).overlay.has_value());
    EXPECT_EQ(OverlayTexts(DecodeHashes(wholeImage))[0].text, kNoOverlayText);
}

TEST(Hashes, TheOverlayIsTheOneItsPageShows) {
    // A section with PointerToRawData 0 maps no raw data: it does not push the
    // overlay's start to its SizeOfRawData. The digests cover exactly the
    // overlay decoder's bytes, one computation for both.
    struct Case {
        const char* what;
        std::uint32_t pointer, size;
        std::uint64_t overlay;  // 0: none
    };
    const Case cases[] = {
        {"pointer 0, size past the headers", 0, 0x900, 0x400},
        {"pointer 0, size 0", 0, 0, 0x400},
        {"raw data ends one byte before the file", 0x400, 0xBFF, 0xFFF},
        {"raw data ends at the file's end", 0x400, 0xC00, 0},
    };
    for (const Case& c : cases) {
        PeBuilder pe;
        pe.nt32(pe::kSizeOfHeaders, 0x400).addSection({".x", 0x1000, 0x1000, c.size, c.pointer, 0});
        Fill(pe, 0x400, 0xC00);
        const auto bytes = pe.fileSize(0x1000).build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const FileHashes h = DecodeHashes(image);
        EXPECT_EQ(h.overlay.has_value(), image.overlay().present()) << c.what;
        if (c.overlay == 0) {
            EXPECT_FALSE(h.overlay.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(h.overlay.has_value()) << c.what;
        EXPECT_EQ(h.overlay->offset, image.overlay().offset) << c.what;
        EXPECT_EQ(h.overlay->offset, c.overlay) << c.what;
        ExpectDigests(*h.overlay, bytes, c.overlay, 0x1000 - c.overlay);
    }

    // A certificate table appended after the raw data is not the overlay's: its digests leave it out too.
    PeBuilder signedPe;
    signedPe.nt32(pe::kSizeOfHeaders, 0x400).addSection({".x", 0x1000, 0x1000, 0x400, 0x400, 0});
    signedPe.dataDirectory(4, 0xA00, 0x600);
    Fill(signedPe, 0x400, 0xC00);
    const auto withTable = signedPe.fileSize(0x1000).build();
    const model::Image tableImage(ByteView(withTable.data(), withTable.size()));
    const FileHashes t = DecodeHashes(tableImage);
    ASSERT_TRUE(t.overlay.has_value());
    ExpectDigests(*t.overlay, withTable, 0x800, 0x200);
}

TEST(Hashes, AScanInSlicesGivesWhatOneCallGives) {
    // Sections that start and end inside chunks, an overlay, a file of whole
    // chunks and one byte more: the slices' digests are the one call's.
    Limits limits;
    limits.chunkBytes = 4096;
    for (const std::uint64_t size : {std::uint64_t{0x3000}, std::uint64_t{0x3001}}) {
        PeBuilder pe;
        pe.nt32(pe::kSizeOfHeaders, 0x400);
        pe.addSection({".a", 0x1000, 0x1000, 0x1100, 0x400, 0}).addSection({".b", 0x1000, 0x3000, 0x900, 0x1500, 0});
        Fill(pe, 0x400, size - 0x400);
        const auto bytes = pe.fileSize(size).build();
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const FileHashes whole = DecodeHashes(image, limits);
        HashScan scan(image, limits);
        EXPECT_EQ(scan.size(), size);
        int steps = 0;
        while (!scan.step(4096)) {
            ++steps;
            EXPECT_EQ(scan.position(), 4096u * steps) << size;
        }
        // One slice a chunk: three for 0x3000 bytes, a fourth for the byte more.
        EXPECT_EQ(steps, size == 0x3000 ? 2 : 3) << size;
        EXPECT_EQ(scan.position(), size);
        const FileHashes sliced = scan.result();
        EXPECT_EQ(sliced.file.digests, whole.file.digests) << size;
        ASSERT_EQ(sliced.sections.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(sliced.sections[i].digests, whole.sections[i].digests) << i;
        ASSERT_TRUE(sliced.overlay && whole.overlay);
        EXPECT_EQ(sliced.overlay->digests, whole.overlay->digests);
        ExpectDigests(sliced.file, bytes, 0, size);
    }
    // No image: nothing to hash, done at once.
    const std::vector<std::uint8_t> none(64, 0);
    const model::Image noImage(ByteView(none.data(), none.size()));
    HashScan empty(noImage);
    EXPECT_TRUE(empty.step(1));
    EXPECT_FALSE(empty.result().present);
}

TEST(Hashes, OverlappingSectionsAreHashedUpToTheBudgetExactly) {
    // Sections over the whole file: the budget is sectionPasses times its size.
    constexpr std::uint32_t kSize = 0x2000;
    PeBuilder pe;
    for (int i = 0; i < 3; ++i) pe.addSection({"all", kSize, 0x1000u * (i + 1), kSize, 0, 0});
    pe.addSection({"one", 0x10, 0x9000, 1, 0x1000, 0});
    Fill(pe, 0x400, kSize - 0x400);
    const auto bytes = pe.fileSize(kSize).build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    Limits limits;
    limits.sectionPasses = 3;  // 3 whole passes, then a byte too many
    FileHashes h = DecodeHashes(image, limits);
    for (int i = 0; i < 3; ++i) ExpectDigests(h.sections[i], bytes, 0, kSize);
    EXPECT_EQ(h.sections[3].state, RangeState::LeftOut);
    EXPECT_TRUE(h.sections[3].digest(Algorithm::Md5).empty());
    EXPECT_TRUE(h.sectionsLeftOut);

    limits.sectionPasses = 2;
    h = DecodeHashes(image, limits);
    EXPECT_EQ(h.sections[1].state, RangeState::Hashed);
    EXPECT_EQ(h.sections[2].state, RangeState::LeftOut);
    EXPECT_EQ(SectionHashRows(image, h)[2].fields[2].text, "not hashed: overlaps too often");

    limits.sectionPasses = 4;
    h = DecodeHashes(image, limits);
    EXPECT_FALSE(h.sectionsLeftOut);
}

TEST(Hashes, SixThreadsInStepGiveWhatOneGives) {
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 40; ++i)
        pe.addSection({"s", 0x1000, 0x1000 * (i + 1), 0x1000 + i * 0x111, 0x1000 + i * 0x333, 0});
    Fill(pe, 0x1000, 0x40000);
    const auto bytes = pe.build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    Limits one, three;
    one.parallelFrom = std::uint64_t{1} << 40;
    three.parallelFrom = 0;
    one.chunkBytes = three.chunkBytes = 4096;
    const FileHashes a = DecodeHashes(image, one), b = DecodeHashes(image, three);
    ASSERT_EQ(a.sections.size(), b.sections.size());
    std::size_t hashed = 0;
    for (std::size_t i = 0; i < a.sections.size(); ++i) {
        EXPECT_EQ(a.sections[i].digests, b.sections[i].digests);
        if (!a.sections[i].hashed()) continue;
        ++hashed;
        ExpectDigests(a.sections[i], bytes, a.sections[i].offset, a.sections[i].hashedSize);
    }
    EXPECT_GT(hashed, 30u);
    EXPECT_EQ(a.file.digests, b.file.digests);
    ASSERT_TRUE(a.overlay && b.overlay);
    EXPECT_EQ(a.overlay->digests, b.overlay->digests);
}

TEST(Hashes, NoImageNoHashes) {
    const model::Image none;
    EXPECT_FALSE(DecodeHashes(none).present);
    EXPECT_EQ(DecodeChecksum(none).state, ChecksumState::Absent);
    EXPECT_EQ(DecodeImphash(none).state, ImphashState::Absent);
    EXPECT_EQ(DecodeRichHash(none).state, RichHashState::Absent);
    EXPECT_TRUE(FileHashTexts(DecodeHashes(none)).empty());
}

// The loader's algorithm written plainly: 16-bit words, the field skipped.
std::uint32_t PlainChecksum(const std::vector<std::uint8_t>& b, std::uint64_t field) {
    std::uint32_t sum = 0;
    for (std::uint64_t i = 0; i < b.size(); i += 2) {
        std::uint32_t word = 0;
        for (std::uint64_t k = i; k < i + 2 && k < b.size(); ++k)
            if (k < field || k >= field + 4) word |= std::uint32_t{b[k]} << (8 * (k - i));
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + static_cast<std::uint32_t>(b.size());
}

TEST(Checksum, TheLoadersSumOverEveryShapeOfFile) {
    // Sizes around a dword, the field at even and odd offsets, and past the end.
    for (const std::uint32_t lfanew : {0x80u, 0x82u, 0x81u}) {
        for (const std::uint64_t size : {0x400u, 0x401u, 0x402u, 0x403u, 0x1FFFu}) {
            PeBuilder pe;
            pe.lfanew(lfanew);
            Fill(pe, 0x40, size - 0x40);
            pe.put32(0x3C, lfanew);
            pe.nt32(0x58, 0xDEADBEEF);
            const auto bytes = pe.fileSize(size).build();
            EXPECT_EQ(ComputeChecksum(bytes.data(), bytes.size(), lfanew + 0x58), PlainChecksum(bytes, lfanew + 0x58))
                << lfanew << " " << size;
        }
    }
    std::vector<std::uint8_t> ff(0x1001, 0xFF);
    EXPECT_EQ(ComputeChecksum(ff.data(), ff.size(), 0x5000), PlainChecksum(ff, 0x5000));
    EXPECT_EQ(ComputeChecksum(ff.data(), ff.size(), 0x1000), PlainChecksum(ff, 0x1000));
    std::vector<std::uint8_t> zero(0x400, 0);
    EXPECT_EQ(ComputeChecksum(zero.data(), zero.size(), 0xD8), 0x400u);
}

// The sum in slices: slice edges just before, inside and just after the
// field's words (the field at an even and an odd offset), odd steps, a
// last odd byte, and one slice for all; each the same sum as in one go.
TEST(Checksum, InSlicesTheSameSumWhereverASliceEnds) {
    for (const std::uint64_t field : {0xD8u, 0xD9u}) {
        for (const std::uint64_t size : {0x400u, 0x401u}) {
            std::vector<std::uint8_t> b(size);
            for (std::uint64_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
            const std::uint32_t whole = PlainChecksum(b, field);
            for (const std::uint64_t step :
                 {1u, 2u, 3u, 6u, 7u, 0xD6u, 0xD8u, 0xDAu, 0xDCu, 0x3FFu, 0x400u, 0x10000u}) {
                ChecksumScan scan(b.data(), b.size(), field);
                std::uint64_t steps = 0, last = 0;
                while (!scan.step(step)) {
                    ASSERT_GT(scan.position(), last) << "a step that sums nothing";
                    last = scan.position();
                    ++steps;
                }
                EXPECT_EQ(scan.position(), size);
                EXPECT_EQ(scan.computed(), whole) << field << " " << size << " " << step;
                if (step >= size) {
                    EXPECT_EQ(steps, 0u);
                }
            }
        }
    }
    // An image's scan gives what DecodeChecksum gives, its header's value compared.
    PeBuilder pe;
    Fill(pe, 0x200, 0x201);
    pe.nt32(0x58, 0x1234);
    const auto bytes = pe.fileSize(0x401).build();
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    ChecksumScan scan(image);
    while (!scan.step(0x58)) {
    }
    const Checksum sliced = scan.result(), once = DecodeChecksum(image);
    EXPECT_EQ(sliced.state, ChecksumState::Invalid);
    EXPECT_EQ(sliced.stored, 0x1234u);
    EXPECT_EQ(sliced.computed, PlainChecksum(bytes, 0x80 + 0x58));
    EXPECT_EQ(sliced.computed, once.computed);
    EXPECT_EQ(sliced.fieldOffset, once.fieldOffset);
    EXPECT_EQ(ChecksumScan(model::Image()).result().state, ChecksumState::Absent);
}

TEST(Checksum, ValidInvalidOrNotSet) {
    PeBuilder pe;
    Fill(pe, 0x200, 0x200);
    auto bytes = pe.fileSize(0x400).build();
    const std::uint32_t right = PlainChecksum(bytes, 0x80 + 0x58);
    struct Case {
        std::uint32_t stored;
        ChecksumState state;
        const char* text;
    };
    for (const Case& c :
         {Case{0, ChecksumState::NotSet, "not set"}, Case{right, ChecksumState::Valid, "valid"},
          Case{right + 1, ChecksumState::Invalid, "invalid"}, Case{right - 1, ChecksumState::Invalid, "invalid"}}) {
        for (int i = 0; i < 4; ++i) bytes[0x80 + 0x58 + i] = static_cast<std::uint8_t>(c.stored >> (8 * i));
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const Checksum k = DecodeChecksum(image);
        EXPECT_EQ(k.state, c.state);
        EXPECT_EQ(k.stored, c.stored);
        EXPECT_EQ(k.computed, right);
        const auto texts = ChecksumTexts(k);
        EXPECT_EQ(texts[0].text, Hex8(c.stored));
        EXPECT_EQ(texts[1].text, Hex8(right));
        EXPECT_EQ(texts[2].text, c.text);
    }
}

model::Image ImageOf(const std::vector<std::uint8_t>& bytes) {
    return model::Image(ByteView(bytes.data(), bytes.size()));
}

std::string Md5Of(const std::string& text) { return DigestText(DigestText(Algorithm::Md5, text)); }

TEST(Imphash, NamesOrdinalsAndExtensionsAsPefileWritesThem) {
    for (const pe::Layout layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        PeBuilder pe(layout);
        test::AddImports(
            pe, {{"KERNEL32.dll", {ImportEntry::Name("GetProcAddress"), ImportEntry::Name("LoadLibraryA")}},
                 {"WS2_32.DLL", {ImportEntry::Ordinal(23), ImportEntry::Ordinal(1000), ImportEntry::Ordinal(115)}},
                 {"wsock32.dll", {ImportEntry::Ordinal(3)}},
                 {"OleAut32.dll", {ImportEntry::Ordinal(2), ImportEntry::Ordinal(9)}},
                 {"user32.exe", {ImportEntry::Ordinal(7)}},
                 {"a.b.OCX", {ImportEntry::Name("X")}},
                 {"drv.sys", {ImportEntry::Name("Y")}},
                 {"noext", {ImportEntry::Name("Z")}}});
        const auto bytes = pe.build();
        const Imphash h = DecodeImphash(ImageOf(bytes));
        const std::string text =
            "kernel32.getprocaddress,kernel32.loadlibrarya,ws2_32.socket,ws2_32.ord1000,ws2_32.wsastartup,"
            "wsock32.closesocket,oleaut32.sysallocstring,oleaut32.variantclear,user32.exe.ord7,a.b.x,drv.y,noext.z";
        ASSERT_EQ(h.state, ImphashState::Computed);
        EXPECT_EQ(h.text, text);
        EXPECT_EQ(DigestText(h.md5), Md5Of(text));
        EXPECT_EQ(ImphashText(h).text, Md5Of(text));
        EXPECT_EQ(h.dlls, 8u);
        EXPECT_EQ(h.functions, 12u);
    }
}

TEST(Imphash, WhatItLeavesOut) {
    PeBuilder pe;
    test::AddImports(pe, {{"k.dll",
                           {ImportEntry::Name("ok"), ImportEntry::Name("bad-name"), ImportEntry::Name(""),
                            ImportEntry::Ordinal(0), ImportEntry::Name("a_b?@$()<>.c")}},
                          {"bad name.dll", {ImportEntry::Name("f")}}});
    const auto bytes = pe.build();
    const Imphash h = DecodeImphash(ImageOf(bytes));
    EXPECT_EQ(h.text, "k.ok,k.a_b?@$()<>.c,*invalid*.f");
}

TEST(Imphash, AnAddressTableStandsInForAMissingLookupTable) {
    PeBuilder pe;
    const auto L = test::AddImports(pe, {{"k.dll", {ImportEntry::Name("f")}}});
    pe.put32(L.sectionRaw + 0, 0);  // OriginalFirstThunk
    const auto bytes = pe.build();
    EXPECT_EQ(DecodeImphash(ImageOf(bytes)).text, "k.f");
}

TEST(Imphash, SixDescriptorsWithoutFunctionsEndTheWalk) {
    for (const std::size_t empty : {5u, 6u}) {
        std::vector<DllSpec> dlls(empty, DllSpec{"e.dll", {}});
        dlls.insert(dlls.begin(), DllSpec{"first.dll", {ImportEntry::Name("a")}});
        dlls.push_back({"last.dll", {ImportEntry::Name("b")}});
        PeBuilder pe;
        test::AddImports(pe, dlls);
        const auto bytes = pe.build();
        EXPECT_EQ(DecodeImphash(ImageOf(bytes)).text, empty == 5 ? "first.a,last.b" : "first.a") << empty;
    }
}

TEST(Imphash, TableEntriesAreCountedAcrossTheDirectory) {
    // 4,090 names cost 8,182 reads (lookup and address table, each with
    // its zero entry), which leaves 11 of the 8,193.
    std::vector<ImportEntry> many;
    for (int i = 0; i < 4090; ++i) many.push_back(ImportEntry::Name("f" + std::to_string(i)));
    for (const int tail : {11, 12}) {
        std::vector<ImportEntry> last;
        for (int i = 0; i < tail; ++i) last.push_back(ImportEntry::Name("g" + std::to_string(i)));
        PeBuilder pe;
        test::AddImports(pe, {{"a.dll", many}, {"b.dll", last}}, 0x3000, 0x1000);
        const auto bytes = pe.build();
        const Imphash h = DecodeImphash(ImageOf(bytes));
        EXPECT_EQ(h.functions, 4090u + 11u) << tail;
    }
}

TEST(Imphash, BogusTablesCountForNothing) {
    // 15 repeats of one name RVA make the table bogus; 14 do not.
    for (const int repeats : {14, 15}) {
        PeBuilder pe;
        std::vector<ImportEntry> entries{ImportEntry::Name("f")};
        const auto L = test::AddImports(pe, {{"k.dll", entries}, {"ok.dll", {ImportEntry::Name("g")}}});
        // The first DLL's tables again, with that name repeated.
        std::vector<std::uint8_t> table;
        const std::uint32_t nameRva = [&] {
            const auto b = pe.build();
            const std::uint32_t at = L.sectionRaw + (L.originalFirstThunk[0] - L.sectionVa);
            return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
        }();
        const std::uint32_t spare = 0x3000 + 0x800, spareRaw = L.sectionRaw + 0x800;
        for (int i = 0; i <= repeats; ++i) pe.put32(spareRaw + 4 * i, nameRva);
        pe.put32(spareRaw + 4 * (repeats + 1), 0);
        pe.put32(L.sectionRaw + 0x00, spare).put32(L.sectionRaw + 0x10, spare);
        pe.addSection({".more", 0x1000, 0x3800, 0x200, spareRaw, 0}).fileSize(spareRaw + 0x200);
        const auto bytes = pe.build();
        const Imphash h = DecodeImphash(ImageOf(bytes));
        EXPECT_EQ(h.functions, repeats == 14 ? 16u : 1u) << repeats;
    }
}

TEST(Imphash, NoImportsNoImphash) {
    const auto plain = PeBuilder().build();
    EXPECT_EQ(DecodeImphash(ImageOf(plain)).state, ImphashState::NoImports);
    EXPECT_EQ(ImphashText(DecodeImphash(ImageOf(plain))).text, kNoImportsText);
    // The directory entry is not read when the header says it has fewer than two.
    PeBuilder pe;
    test::AddImports(pe, {{"k.dll", {ImportEntry::Name("f")}}});
    pe.nt32(0x74, 1);
    const auto one = pe.build();
    EXPECT_EQ(DecodeImphash(ImageOf(one)).state, ImphashState::NoImports);
    pe.nt32(0x74, 2);
    const auto two = pe.build();
    EXPECT_EQ(DecodeImphash(ImageOf(two)).state, ImphashState::Computed);
}

// A Rich header at 0x80: "DanS", three zero dwords and the entries, all
// XORed with the key, then "Rich" and the key.
std::vector<std::uint8_t> WithRich(const std::vector<std::uint32_t>& plain, std::uint32_t key, std::uint32_t lfanew,
                                   std::vector<std::uint8_t>* clear = nullptr) {
    PeBuilder pe;
    pe.lfanew(lfanew);
    std::uint64_t at = 0x80;
    for (const std::uint32_t v : plain) {
        pe.put32(at, v ^ key);
        if (clear)
            for (int i = 0; i < 4; ++i) clear->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        at += 4;
    }
    pe.put32(at, 0x68636952).put32(at + 4, key);
    pe.put32(0x3C, lfanew);
    return pe.build();
}

TEST(RichHash, TheMd5OfTheDecodedBytes) {
    const std::vector<std::uint32_t> plain{0x536E6144, 0, 0, 0, 0x00FD6B14, 3, 0x010C6B14, 12};
    std::vector<std::uint8_t> clear;
    const auto bytes = WithRich(plain, 0x1234ABCD, 0x100, &clear);
    const RichHash r = DecodeRichHash(ImageOf(bytes));
    ASSERT_EQ(r.state, RichHashState::Computed);
    EXPECT_EQ(r.offset, 0x80u);
    EXPECT_EQ(r.size, 32u);
    EXPECT_EQ(r.key, 0x1234ABCDu);
    EXPECT_EQ(DigestText(r.md5), HexBytes(DigestBytes(Algorithm::Md5, clear).view()));
    EXPECT_EQ(RichHashText(r).text, DigestText(r.md5));
}

// "DanS" and its padding at 0x80, "Rich" and the key at `rich`, whatever lies between.
std::vector<std::uint8_t> RichAt(std::uint32_t lfanew, std::uint32_t rich, std::uint32_t key) {
    PeBuilder pe;
    pe.lfanew(lfanew).put32(0x80, 0x536E6144 ^ key).put32(0x84, key).put32(0x88, key).put32(0x8C, key);
    return pe.put32(rich, 0x68636952).put32(rich + 4, key).build();
}

TEST(RichHash, NoneWhereTheMarksDoNotDecode) {
    // The header as model::rich finds it: "Rich" and its key end by e_lfanew.
    constexpr std::uint32_t kKey = 0xABCD010B;
    EXPECT_EQ(DecodeRichHash(ImageOf(RichAt(0x100, 0x100 - 8, kKey))).state, RichHashState::Computed);
    // Past it, inside the NT headers (the key's low half keeps the optional header's Magic), is none.
    EXPECT_EQ(DecodeRichHash(ImageOf(RichAt(0x100, 0x100 + 0x14, kKey))).state, RichHashState::NoHeader);
    // Not a whole dword from 0x80 on.
    EXPECT_EQ(DecodeRichHash(ImageOf(RichAt(0x100, 0xC2, kKey))).state, RichHashState::NoHeader);
    EXPECT_EQ(DecodeRichHash(ImageOf(RichAt(0x100, 0xC0, kKey))).state, RichHashState::Computed);
    const std::vector<std::uint32_t> plain{0x536E6144, 0, 0, 0, 0x00FD6B14, 3};
    std::vector<std::uint32_t> noDans = plain;
    noDans[0] = 0x536E6145;
    EXPECT_EQ(DecodeRichHash(ImageOf(WithRich(noDans, 7, 0x100))).state, RichHashState::NoHeader);
    for (const std::size_t word : {1u, 2u, 3u}) {
        std::vector<std::uint32_t> padding = plain;
        padding[word] = 1;
        EXPECT_EQ(DecodeRichHash(ImageOf(WithRich(padding, 7, 0x100))).state, RichHashState::NoHeader) << word;
    }
    // A header of no entries, "Rich" right after the padding, is hashed; "Rich" in the padding is none.
    const RichHash bare = DecodeRichHash(ImageOf(RichAt(0x100, 0x90, kKey)));
    EXPECT_EQ(bare.state, RichHashState::Computed);
    EXPECT_EQ(bare.size, 16u);
    const std::vector<std::uint8_t> dans = {0x44, 0x61, 0x6E, 0x53, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DigestText(bare.md5), HexBytes(DigestBytes(Algorithm::Md5, dans).view()));
    EXPECT_EQ(DecodeRichHash(ImageOf(RichAt(0x100, 0x8C, kKey))).state, RichHashState::NoHeader);
    EXPECT_EQ(DecodeRichHash(ImageOf(WithRich(plain, 7, 0x100))).state, RichHashState::Computed);
    EXPECT_EQ(DecodeRichHash(ImageOf(PeBuilder().lfanew(0x100).build())).state, RichHashState::NoHeader);
    EXPECT_EQ(RichHashText(DecodeRichHash(ImageOf(PeBuilder().build()))).text, kNoRichHeaderText);
}

TEST(RichHash, HashesTheHeaderTheRichDecoderFinds) {
    // "DanS" past 0x80: the hash starts where the Rich header's decoder finds it, and agrees with it.
    constexpr std::uint32_t kKey = 0x0BADF00D;
    PeBuilder pe;
    pe.lfanew(0x100).put32(0x90, 0x536E6144 ^ kKey).put32(0x94, kKey).put32(0x98, kKey).put32(0x9C, kKey);
    pe.put32(0xA0, 0x00FD6B14 ^ kKey).put32(0xA4, 3 ^ kKey).put32(0xA8, 0x68636952).put32(0xAC, kKey);
    const auto bytes = pe.build();
    const model::Image image = ImageOf(bytes);
    const RichHash r = DecodeRichHash(image);
    ASSERT_EQ(r.state, RichHashState::Computed);
    ASSERT_TRUE(image.rich().dansOffset.has_value());
    EXPECT_EQ(r.offset, *image.rich().dansOffset);
    EXPECT_EQ(r.offset + r.size, image.rich().richOffset);
    const std::vector<std::uint8_t> clear = {0x44, 0x61, 0x6E, 0x53, 0,    0,    0,    0, 0, 0, 0, 0,
                                             0,    0,    0,    0,    0x14, 0x6B, 0xFD, 0, 3, 0, 0, 0};
    EXPECT_EQ(DigestText(r.md5), HexBytes(DigestBytes(Algorithm::Md5, clear).view()));
}

}  // namespace
}  // namespace korvane
