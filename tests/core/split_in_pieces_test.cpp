// A split of a large section: its file goes in pieces, with the progress
// asked between them, so the windows keep answering and Cancel stops it
// inside one file as it does between files.

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/export_session.h"

namespace korvane {
namespace {

using test::Bytes;
using test::Messages;
using test::PeBuilder;
using test::ReadFileBytes;
using test::SectionExportTest;
using test::Slice;
using test::SplitDone;

constexpr std::uint32_t kPiece = exporting::kDumpPieceBytes;

class SplitInPieces : public SectionExportTest {
protected:
    // One section of `size` bytes at 0x1000.
    void openWithOneSection(std::uint32_t size) {
        PeBuilder pe;
        pe.addSection({".big", size, 0x1000, size, 0x1000, 0});
        open(test::Patterned(pe, 0x1000 + std::uint64_t{size}));
    }
    test::ScriptedProgress progress;
    exporting::SectionExport tracked{image, dialog, dialogs, &progress};
};

struct PieceCase {
    const char* what;
    std::uint32_t size;
    std::vector<std::uint32_t> asked;  // where the progress is asked within the file
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.what; }

class SplitFilePieces : public SplitInPieces, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(SplitFilePieces, AreAskedAboutOnlyBetweenPiecesAndEveryByteIsWritten) {
    const PieceCase& c = GetParam();
    openWithOneSection(c.size);
    tracked.splitFileInSections();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t at : c.asked) expected.emplace_back(at, c.size);
    EXPECT_EQ(progress.within, expected);
    EXPECT_EQ(progress.counting, exporting::ExportProgress::Counting::Files) << "the split still counts files";
    EXPECT_EQ(progress.advanced, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x1000, c.size));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(2)});
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitFilePieces,
                         ::testing::Values(PieceCase{"one piece", kPiece, {}},
                                           PieceCase{"one byte more", kPiece + 1, {kPiece}},
                                           PieceCase{"two pieces and a byte", 2 * kPiece + 1, {kPiece, 2 * kPiece}}));

TEST_F(SplitInPieces, CancelInsideA1GiBSparseSectionStopsAtOnceAndLeavesNoPartOfIt) {
    constexpr std::uint32_t kGiB = 1u << 30;
    PeBuilder pe;
    pe.addSection({".big", kGiB, 0x1000, kGiB, 0x1000, 0});
    const std::string path = dir.write("sparse.exe", pe.fileSize(0x1000).build());
    ASSERT_EQ(::truncate(path.c_str(), 0x1000 + std::int64_t{kGiB}), 0) << "the section is a hole";
    openFile(path);
    ASSERT_TRUE(image.imageOpen);
    dialogs.messages.clear();
    progress.stopWithinAfter = 2 * kPiece;
    tracked.splitFileInSections();
    EXPECT_EQ(progress.within,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kPiece, kGiB}, {2 * kPiece, kGiB}}));
    EXPECT_FALSE(test::FileExists(dir.file("section1.bin"))) << "the cancelled file is gone";
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")).size(), 0x1000u);
    EXPECT_EQ(progress.advanced, std::vector<std::uint32_t>{1}) << "nothing after the cancelled file";
    EXPECT_EQ(progress.finished, 1u);
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(1)}) << "what was written whole";
    EXPECT_TRUE(image.imageOpen);
}

TEST_F(SplitInPieces, WithoutAProgressABlockGoesInOnePiece) {
    openWithOneSection(2 * kPiece + 1);
    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x1000, 2 * kPiece + 1));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(2)});
}

}  // namespace
}  // namespace korvane
