// The debug directory: its entries read as far as its Size, the file and
// the limit go, CodeView records decoded (PDB 7.0 and 2.0), their paths
// ended at their zero byte or bounded, and entries that point anywhere,
// themselves included, read no further than their data.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/debug/debug_directory.h"
#include "model/debug/debug_texts.h"
#include "model/image.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using model::debug::CodeViewKind;
using model::debug::DecodeDebugDirectory;
using model::debug::Limits;
using model::debug::State;
using test::PeBuilder;

// One section, .rdata, RVA 0x2000 at file offset 0x400, 0x1000 bytes of raw data.
constexpr std::uint32_t kVa = 0x2000, kRaw = 0x400, kRawSize = 0x1000;
constexpr std::uint32_t FileOf(std::uint32_t rva) { return rva - kVa + kRaw; }

PeBuilder Image(pe::Layout layout = pe::Layout::Pe32) {
    PeBuilder pe(layout);
    pe.addSection({".rdata", kRawSize, kVa, kRawSize, kRaw, 0x40000040});
    return pe;
}

struct EntrySpec {
    std::uint32_t type = 2, sizeOfData = 0, addressOfRawData = 0, pointerToRawData = 0;
    std::uint32_t characteristics = 0, timeDateStamp = 0x62EE1AE2;
    std::uint16_t majorVersion = 0, minorVersion = 0;
};

void PutEntry(PeBuilder& pe, std::uint64_t at, const EntrySpec& e) {
    pe.put32(at, e.characteristics).put32(at + 4, e.timeDateStamp).put16(at + 8, e.majorVersion);
    pe.put16(at + 10, e.minorVersion).put32(at + 12, e.type).put32(at + 16, e.sizeOfData);
    pe.put32(at + 20, e.addressOfRawData).put32(at + 24, e.pointerToRawData);
}

// An RSDS record at `rva`: GUID {8C9AE53F-466B-4EB4-9D1B-1B5473B1D0C6}, age 3, then `path` (with its zero byte).
std::uint32_t PutRsds(PeBuilder& pe, std::uint32_t rva, const std::string& path, bool zero = true) {
    const std::uint32_t at = FileOf(rva);
    pe.putString(at, "RSDS", false);
    pe.putBytes(at + 4,
                {0x3F, 0xE5, 0x9A, 0x8C, 0x6B, 0x46, 0xB4, 0x4E, 0x9D, 0x1B, 0x1B, 0x54, 0x73, 0xB1, 0xD0, 0xC6});
    pe.put32(at + 20, 3).putString(at + 24, path, zero);
    return 24 + static_cast<std::uint32_t>(path.size()) + (zero ? 1 : 0);
}

// The record and the bytes its paths lie in.
struct Decoded : model::debug::DebugDirectory {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

Decoded Decode(const PeBuilder& pe, const Limits& limits = {}) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(pe.build());
    const model::Image image(ByteView(bytes->data(), bytes->size()));
    EXPECT_TRUE(image.valid());
    return {DecodeDebugDirectory(image, limits), bytes};
}

TEST(DebugDirectory, ACodeViewRecordGivesThePdbGuidAgeAndPath) {
    for (const auto layout : {pe::Layout::Pe32, pe::Layout::Pe32Plus}) {
        PeBuilder pe = Image(layout);
        const std::uint32_t size = PutRsds(pe, 0x2100, "C:\\build\\Release\\t64.pdb");
        PutEntry(pe, FileOf(0x2000), {2, size, 0x2100, FileOf(0x2100)});
        PutEntry(pe, FileOf(0x2000) + 28, {13, 0x40, 0x2200, FileOf(0x2200)});
        pe.dataDirectory(6, 0x2000, 56);
        const auto d = Decode(pe);
        ASSERT_EQ(d.state, State::Present);
        EXPECT_EQ(d.offset, FileOf(0x2000));
        ASSERT_EQ(d.entries.size(), 2u);
        const auto& e = d.entries[0];
        EXPECT_EQ(e.type, 2u);
        EXPECT_EQ(e.timeDateStamp, 0x62EE1AE2u);
        EXPECT_EQ(e.offset, FileOf(0x2000));
        EXPECT_TRUE(e.dataInFile);
        ASSERT_TRUE(e.codeView);
        EXPECT_EQ(e.codeView->kind, CodeViewKind::Rsds);
        EXPECT_EQ(model::debug::GuidText(e.codeView->guid), "{8C9AE53F-466B-4EB4-9D1B-1B5473B1D0C6}");
        EXPECT_EQ(e.codeView->age, 3u);
        EXPECT_EQ(e.codeView->path, "C:\\build\\Release\\t64.pdb");
        EXPECT_FALSE(e.codeView->pathUnterminated || e.codeView->pathCut);
        EXPECT_EQ(d.entries[1].type, 13u);
        EXPECT_FALSE(d.entries[1].codeView);
    }
}

TEST(DebugDirectory, AnNb10RecordGivesItsSignatureAgeAndPath) {
    PeBuilder pe = Image();
    const std::uint32_t at = FileOf(0x2100);
    pe.putString(at, "NB10", false).put32(at + 4, 0).put32(at + 8, 0x3A4B5C6D).put32(at + 12, 7);
    pe.putString(at + 16, "old.pdb");
    PutEntry(pe, FileOf(0x2000), {2, 24, 0x2100, at});
    pe.dataDirectory(6, 0x2000, 28);
    const auto d = Decode(pe);
    const auto& cv = *d.entries.at(0).codeView;
    EXPECT_EQ(cv.kind, CodeViewKind::Nb10);
    EXPECT_EQ(cv.nb10Signature, 0x3A4B5C6Du);
    EXPECT_EQ(cv.age, 7u);
    EXPECT_EQ(cv.path, "old.pdb");
}

TEST(DebugDirectory, ARecordIsReadAtPointerToRawDataOrElseAtItsRva) {
    PeBuilder pe = Image();
    const std::uint32_t size = PutRsds(pe, 0x2100, "a.pdb");
    PutRsds(pe, 0x2300, "b.pdb");
    PutEntry(pe, FileOf(0x2000), {2, size, 0x2300, FileOf(0x2100)});  // the pointer wins
    PutEntry(pe, FileOf(0x2000) + 28, {2, size, 0x2300, 0});          // no pointer: the RVA
    PutEntry(pe, FileOf(0x2000) + 56, {2, size, 0, 0});               // neither
    pe.dataDirectory(6, 0x2000, 84);
    const auto d = Decode(pe);
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(d.entries[0].codeView->path, "a.pdb");
    EXPECT_EQ(d.entries[1].dataOffset, FileOf(0x2300));
    EXPECT_EQ(d.entries[1].codeView->path, "b.pdb");
    EXPECT_FALSE(d.entries[2].dataOffset);
    EXPECT_EQ(d.entries[2].codeView->kind, CodeViewKind::Unreadable);
}

TEST(DebugDirectory, APathEndsAtItsZeroByteTheDataOrTheLimit) {
    const Limits limits{4096, 16};
    struct Case {
        std::string path;
        bool zero;
        std::uint32_t extraSize;  // SizeOfData beyond the record
        std::string shown;
        bool unterminated, cut;
    };
    const Case cases[] = {
        {"0123456789ABCDEF", true, 0, "0123456789ABCDEF", false, false},  // exactly the limit
        {"0123456789ABCDEFG", true, 0, "0123456789ABCDEF", false, true},  // one byte more
        {"0123456789ABCDEF", false, 0, "0123456789ABCDEF", true, false},  // the limit, SizeOfData ends it
        {"0123456789ABCDE", false, 0, "0123456789ABCDE", true, false},    // a byte below it
        {"short", false, 0, "short", true, false},                        // SizeOfData ends it, no zero
        {"short", true, 100, "short", false, false},                      // padding after the zero
    };
    for (const Case& c : cases) {
        PeBuilder pe = Image();
        const std::uint32_t size = PutRsds(pe, 0x2100, c.path, c.zero) + c.extraSize;
        // Bytes after the record that a path must not run into.
        if (!c.zero) pe.putString(FileOf(0x2100) + size, "XYZ");
        PutEntry(pe, FileOf(0x2000), {2, size, 0x2100, FileOf(0x2100)});
        pe.dataDirectory(6, 0x2000, 28);
        const auto d = Decode(pe, limits);
        const auto& cv = *d.entries.at(0).codeView;
        EXPECT_EQ(cv.path, c.shown) << c.path;
        EXPECT_EQ(cv.pathUnterminated, c.unterminated) << c.path;
        EXPECT_EQ(cv.pathCut, c.cut) << c.path;
    }
}

TEST(DebugDirectory, RecordsShortOfTheirFixedPartOrOutsideTheFileAreSaidSo) {
    struct Case {
        std::uint32_t sizeOfData;
        std::uint64_t fileSize;  // 0: as built
        CodeViewKind kind;
    };
    const std::uint32_t at = FileOf(0x2F00);
    const Case cases[] = {
        {24, 0, CodeViewKind::Rsds},           // the fixed part, an empty path
        {23, 0, CodeViewKind::Short},          // one byte short of it
        {0x40, at + 24, CodeViewKind::Rsds},   // the file ends right after the fixed part
        {0x40, at + 23, CodeViewKind::Short},  // one byte before
        {0x40, at, CodeViewKind::Unreadable},  // at the end of the file
    };
    for (const Case& c : cases) {
        PeBuilder pe = Image();
        PutRsds(pe, 0x2F00, "");
        PutEntry(pe, FileOf(0x2000), {2, c.sizeOfData, 0x2F00, at});
        pe.dataDirectory(6, 0x2000, 28);
        if (c.fileSize) pe.fileSize(c.fileSize);
        const auto d = Decode(pe);
        ASSERT_EQ(d.entries.size(), 1u);
        EXPECT_EQ(d.entries[0].codeView->kind, c.kind) << c.sizeOfData << " " << c.fileSize;
        EXPECT_EQ(d.entries[0].dataInFile, c.fileSize == 0 && c.sizeOfData <= 0x100);
        if (c.kind == CodeViewKind::Rsds) {
            EXPECT_TRUE(d.entries[0].codeView->path.empty());
        }
    }
}

TEST(DebugDirectory, EntriesEndAtTheSizeTheFileOrTheLimit) {
    const Limits limits{3, 256};
    struct Case {
        std::uint32_t size;
        std::uint64_t fileSize;
        std::size_t entries;
        bool leftOut, cut, remainder;
    };
    const Case cases[] = {
        {3 * 28, 0, 3, false, false, false},                        // exactly the limit
        {4 * 28, 0, 3, true, false, false},                         // one more
        {2 * 28 + 27, 0, 2, false, false, true},                    // a part of a third
        {0xFFFFFFFF, 0, 3, true, false, true},                      // a count of billions: the limit
        {3 * 28, FileOf(0x2000) + 3 * 28, 3, false, false, false},  // the file ends with the third
        {3 * 28, FileOf(0x2000) + 3 * 28 - 1, 2, false, true, false},
    };
    for (const Case& c : cases) {
        PeBuilder pe = Image();
        for (std::uint32_t i = 0; i < 4; ++i) PutEntry(pe, FileOf(0x2000) + 28 * i, {13, 0, 0, 0});
        pe.dataDirectory(6, 0x2000, c.size);
        if (c.fileSize) pe.fileSize(c.fileSize);
        const auto d = Decode(pe, limits);
        EXPECT_EQ(d.entries.size(), c.entries) << c.size;
        EXPECT_EQ(d.leftOut, c.leftOut) << c.size;
        EXPECT_EQ(d.cut, c.cut) << c.size;
        EXPECT_EQ(d.sizeRemainder, c.remainder) << c.size;
    }
    // The default limit, on either side, in a section large enough for both.
    for (const std::uint32_t count : {4096u, 4097u}) {
        PeBuilder big;
        big.addSection({".rdata", 0x30000, 0x2000, 0x30000, 0x400, 0x40000040});
        big.dataDirectory(6, 0x2000, count * 28);
        const auto d = Decode(big);
        EXPECT_EQ(d.entries.size(), 4096u);
        EXPECT_EQ(d.leftOut, count > 4096);
        EXPECT_FALSE(d.cut);
    }
    // A Size of 0xFFFFFFFF under a limit of millions ends with the file's data.
    const auto huge = Decode(Image().dataDirectory(6, 0x2000, 0xFFFFFFFF), Limits{1'000'000, 256});
    EXPECT_EQ(huge.entries.size(), kRawSize / 28);
    EXPECT_TRUE(huge.cut);
}

TEST(DebugDirectory, AnEntryPointingAtItselfIsReadAsItsOwnData) {
    // The entry's own bytes as its CodeView record: Characteristics reads "RSDS".
    PeBuilder pe = Image();
    PutEntry(pe, FileOf(0x2000), {2, 28, 0x2000, FileOf(0x2000), 0x53445352});
    pe.dataDirectory(6, 0x2000, 28);
    const auto d = Decode(pe);
    ASSERT_EQ(d.entries.size(), 1u);
    const auto& cv = *d.entries[0].codeView;
    EXPECT_EQ(cv.kind, CodeViewKind::Rsds);
    // The path's four bytes are PointerToRawData's, whose low byte (0x00 of 0x500) ends it.
    EXPECT_TRUE(cv.path.empty());
    EXPECT_TRUE(d.entries[0].dataInFile);
}

TEST(DebugDirectory, ADirectoryThatIsNotThereOrNotInTheFileIsSaidSo) {
    EXPECT_EQ(Decode(Image()).state, State::Absent);
    EXPECT_EQ(Decode(Image().dataDirectory(6, 0x9000, 28)).state, State::Unreadable);
    // Its RVA translates to the end of the file, or past it.
    auto cut = Decode(Image().dataDirectory(6, 0x2000, 28).fileSize(kRaw));
    EXPECT_EQ(cut.state, State::Present);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(Decode(Image().dataDirectory(6, 0x2001, 28).fileSize(kRaw)).state, State::Truncated);
    // A directory not wholly in the file has no offset to show.
    std::vector<std::string> keys;
    for (const auto& f : model::debug::DirectoryFields(Decode(Image().dataDirectory(6, 0x2001, 28).fileSize(kRaw))))
        keys.push_back(std::string(f.key));
    EXPECT_EQ(keys, (std::vector<std::string>{"state", "rva", "size"}));
    // NumberOfRvaAndSizes leaves entry 6 out: the loader does not look at it.
    PeBuilder few = Image();
    few.dataDirectory(6, 0x2000, 28).nt32(0x74, 6);
    EXPECT_EQ(Decode(few).state, State::Absent);
    few.nt32(0x74, 7);
    EXPECT_EQ(Decode(few).state, State::Present);
    // A section without raw data: its RVAs are not read from the next section's bytes.
    PeBuilder gap;
    gap.addSection({".rdata", 0x1000, 0x2000, 0, 0, 0}).addSection({".data", 0x1000, 0x3000, 0x200, 0x400, 0});
    gap.dataDirectory(6, 0x2040, 28);
    EXPECT_EQ(Decode(gap).state, State::Unreadable);
}

TEST(DebugDirectory, TextsNameTheTypeAndTheRecord) {
    EXPECT_EQ(model::debug::TypeName(2), "CODEVIEW");
    EXPECT_EQ(model::debug::TypeName(12), "VC_FEATURE");
    EXPECT_EQ(model::debug::TypeName(13), "POGO");
    EXPECT_EQ(model::debug::TypeName(16), "REPRO");
    EXPECT_EQ(model::debug::TypeName(20), "EX_DLLCHARACTERISTICS");
    EXPECT_EQ(model::debug::TypeName(21), "");

    PeBuilder pe = Image();
    const std::uint32_t size = PutRsds(pe, 0x2100, "x.pdb");
    PutEntry(pe, FileOf(0x2000), {2, size, 0x2100, FileOf(0x2100)});
    PutEntry(pe, FileOf(0x2000) + 28, {21, 0, 0, 0});
    pe.dataDirectory(6, 0x2000, 56);
    const auto d = Decode(pe);
    std::vector<std::string> texts;
    for (const auto& f : model::debug::EntryFields(d.entries[0])) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(texts,
              (std::vector<std::string>{"type=CODEVIEW", "characteristics=00000000", "timeDateStamp=62EE1AE2",
                                        "majorVersion=00000000", "minorVersion=00000000", "sizeOfData=0000001E",
                                        "addressOfRawData=00002100", "pointerToRawData=00000500", "codeView=RSDS",
                                        "guid={8C9AE53F-466B-4EB4-9D1B-1B5473B1D0C6}", "age=3", "pdbPath=x.pdb"}));
    EXPECT_EQ(model::debug::EntryFields(d.entries[1])[0].text, "unknown type 00000015");

    // An NB10 record's fields, and data that run past the end of the file.
    PeBuilder nb10 = Image();
    const std::uint32_t at = FileOf(0x2F00);
    nb10.putString(at, "NB10", false).put32(at + 4, 0x1234).put32(at + 8, 0x3A4B5C6D).put32(at + 12, 7);
    nb10.putString(at + 16, "old.pdb");
    PutEntry(nb10, FileOf(0x2000), {2, 24, 0x2F00, at});
    PutEntry(nb10, FileOf(0x2000) + 28, {2, 0x200, 0x2F00, at});
    nb10.dataDirectory(6, 0x2000, 56);
    const auto n = Decode(nb10);
    ASSERT_EQ(n.entries.size(), 2u);
    texts.clear();
    for (const auto& f : model::debug::EntryFields(n.entries[0])) texts.push_back(std::string(f.key) + "=" + f.text);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 8, texts.end()),
              (std::vector<std::string>{"codeView=NB10", "pdbSignature=3A4B5C6D", "pdbOffset=00001234", "age=7",
                                        "pdbPath=old.pdb"}));
    const auto cut = model::debug::EntryFields(n.entries[1]);
    ASSERT_GT(cut.size(), 8u);
    EXPECT_EQ(std::string(cut[8].key) + "=" + cut[8].text, "data=runs past the end of the file");
    const auto dir = model::debug::DirectoryFields(d);
    EXPECT_EQ(dir.back().text, "2");
    EXPECT_EQ(model::debug::NoticeText(d), "");
    const Limits few{2, 256};
    EXPECT_EQ(model::debug::NoticeText(Decode(Image().dataDirectory(6, 0x2000, 3 * 28), few), few),
              "(more entries not shown: more than 2)");
    EXPECT_EQ(model::debug::NoticeText(Decode(Image().dataDirectory(6, 0x2000, 0xFFFFFFFF), Limits{1'000'000, 256})),
              "(more entries not shown: the directory runs past the end of the file)");
}

}  // namespace
}  // namespace korvane
