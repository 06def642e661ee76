#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/section_export.h"
#include "image/image_file.h"
#include "support/export_session.h"
#include "support/image_session.h"
#include "support/other_writer.h"
#include "support/pe_builder.h"
#include "support/unprivileged.h"

namespace korvane {
namespace {

using exporting::SectionExport;
using test::Bytes;
using test::ExportWhileTheFileChanges;
using test::FilesIn;
using test::kIoError;
using test::kSaved;
using test::Messages;
using test::Patterned;
using test::PeBuilder;
using test::ReadFileBytes;
using test::ScriptedProgress;
using test::SectionExportTest;
using test::SectionSpec;
using test::ShownMessage;
using test::Slice;
using test::SplitDone;
using test::ThreeSections;
using test::TwelveSections;

// ---- The extension a filter stands for -------------------------------------

struct ExtensionCase {
    std::uint32_t filterIndex;
    const char* extension;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << "filter " << c.filterIndex; }

class FilterExtensionOfTheFilterBlock : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FilterExtensionOfTheFilterBlock, IsTheFourCharactersAfterThePatternsStar) {
    EXPECT_EQ(exporting::FilterExtension(FilterBlock(), GetParam().filterIndex), GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(EachIndex, FilterExtensionOfTheFilterBlock,
                         ::testing::Values(ExtensionCase{1, ".exe"}, ExtensionCase{2, ".dll"}, ExtensionCase{3, ".dmp"},
                                           ExtensionCase{4, ""}, ExtensionCase{0, ""}, ExtensionCase{5, ""},
                                           ExtensionCase{99, ""}));

TEST(FilterExtension, CountsOnlyPatternsAndNeverScansForAllFiles) {
    const std::string block("A (*.a)\0*.abc\0B (*.b)\0*.bcd\0C\0*.c\0D\0*.def\0", 41);
    EXPECT_EQ(exporting::FilterExtension(block, 1), ".abc");
    EXPECT_EQ(exporting::FilterExtension(block, 2), ".bcd");
    EXPECT_EQ(exporting::FilterExtension(block, 3), ".c") << "stops at the pattern's end";
    EXPECT_EQ(exporting::FilterExtension(block, 4), "") << "index 4 is All Files, whatever the block says";
    EXPECT_EQ(exporting::FilterExtension(std::string("X\0*.e", 5), 1), ".e") << "stops at the block's end";
}

struct SaveCase {
    const char* chosen;  // relative to the test folder
    int filterIndex;
    const char* saved;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.chosen << " + filter " << c.filterIndex; }

class SavedName : public SectionExportTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavedName, GetsTheFiltersExtensionOnlyWhenItHasNone) {
    std::filesystem::create_directory(dir.file("v1.2"));
    open(Patterned(ThreeSections(), 0xA00));
    dump(1, dir.file(GetParam().chosen), GetParam().filterIndex);
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
    EXPECT_EQ(ReadFileBytes(dir.file(GetParam().saved)), Slice(imageBytes, 0x600, 0x180));
    EXPECT_EQ(dialog.pathBuffer, dir.file(GetParam().saved));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u) << "the image and the one saved file";
}

INSTANTIATE_TEST_SUITE_P(Names, SavedName,
                         ::testing::Values(SaveCase{"out", 1, "out.exe"}, SaveCase{"out", 2, "out.dll"},
                                           SaveCase{"out", 3, "out.dmp"}, SaveCase{"out", 4, "out"},
                                           SaveCase{"out.bin", 1, "out.bin"}, SaveCase{"out.bin", 2, "out.bin"},
                                           SaveCase{"out.bin", 4, "out.bin"}, SaveCase{"out.", 2, "out."},
                                           SaveCase{".profile", 2, ".profile.dll"},
                                           SaveCase{"v1.2/out", 3, "v1.2/out.dmp"}));

// ---- Saving one section ------------------------------------------------------

TEST_F(SectionExportTest, DumpAsksTheSaveDialogOnTheSharedRecordAndWritesTheSectionExactly) {
    const std::string imagePath = open(Patterned(ThreeSections(), 0xA00), "image.exe", 2);
    ASSERT_EQ(dialog.pathBuffer, imagePath);
    dump(2, dir.file("data.bin"), 2);

    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& request = dialogs.requests[0];
    EXPECT_TRUE(request.save);
    EXPECT_FALSE(request.fileMustExist);
    EXPECT_EQ(request.title, "Choose a phile to save your data");
    EXPECT_EQ(request.initialPath, "") << "the name box starts empty";
    EXPECT_EQ(request.filterIndex, 2) << "the filter chosen in the open dialog";
    EXPECT_EQ(request.filters.size(), 4u);
    EXPECT_EQ(dialog.flags, 0x00280804u);

    EXPECT_EQ(ReadFileBytes(dir.file("data.bin")), Slice(imageBytes, 0x800, 0x200));
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
    EXPECT_EQ(ReadFileBytes(imagePath), imageBytes);
}

TEST_F(SectionExportTest, TheNextOpenDialogStartsWithTheSavedPathAndFilter) {
    open(Patterned(ThreeSections(), 0xA00));
    dump(0, dir.file("out"), 3);
    dialogs.cancel();
    OpenImage(ctx);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].initialPath, dir.file("out.dmp"));
    EXPECT_EQ(dialogs.requests[1].filterIndex, 3);
    EXPECT_EQ(dialogs.requests[1].title, "Choose a phile to be analized");
    EXPECT_TRUE(dialogs.requests[1].fileMustExist);
    EXPECT_TRUE(image.imageOpen);
}

TEST_F(SectionExportTest, ASectionWithoutRawDataGivesAnEmptyFileAndSuccess) {
    PeBuilder pe = ThreeSections();
    pe.addSection({".bss", 0x1000, 0x4000, 0, 0, 0xC0000080});
    open(Patterned(pe, 0xA00));
    dump(3, dir.file("bss.bin"), 4);
    EXPECT_TRUE(test::FileExists(dir.file("bss.bin")));
    EXPECT_TRUE(ReadFileBytes(dir.file("bss.bin")).empty());
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
}

TEST_F(SectionExportTest, AnExistingFileIsReplacedWithoutAQuestion) {
    open(Patterned(ThreeSections(), 0xA00));
    dir.write("old.bin", Bytes(0x1000, 0xEE));
    dump(0, dir.file("old.bin"), 1);
    EXPECT_EQ(ReadFileBytes(dir.file("old.bin")), Slice(imageBytes, 0x400, 0x200));
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
}

TEST_F(SectionExportTest, CancellingWritesNothingAndShowsNothing) {
    open(Patterned(ThreeSections(), 0xA00));
    dialogs.cancel();
    exporter.dumpSection(0);
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"image.exe"});
}

struct FailingTarget {
    const char* what;
    std::string (*path)(const test::TempDir&);
};

void PrintTo(const FailingTarget& t, std::ostream* os) { *os << t.what; }

class DumpFailure : public SectionExportTest, public ::testing::WithParamInterface<FailingTarget> {};

TEST_P(DumpFailure, ShowsFileIoErrorAndNeverSuccess) {
    const std::string imagePath = open(Patterned(ThreeSections(), 0xA00));
    std::filesystem::create_directory(dir.file("taken"));
    dump(0, GetParam().path(dir), 4);
    EXPECT_EQ(dialogs.messages, Messages{kIoError});
    EXPECT_EQ(ReadFileBytes(imagePath), imageBytes) << "the open image is never written";
    EXPECT_TRUE(image.imageOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, DumpFailure,
    ::testing::Values(
        FailingTarget{"a directory of that name", [](const test::TempDir& d) { return d.file("taken"); }},
        FailingTarget{"a missing folder", [](const test::TempDir& d) { return d.file("nowhere/out.bin"); }},
        FailingTarget{"a device that is full", [](const test::TempDir&) { return std::string("/dev/full"); }},
        FailingTarget{"the open image itself", [](const test::TempDir& d) { return d.file("image.exe"); }}));

TEST_F(SectionExportTest, ARawRangePastTheEndOfTheFileWritesThePartInsideAndReportsIt) {
    PeBuilder pe = ThreeSections();
    pe.addSection({"cut", 0x1000, 0x4000, 0x1000, 0x900, 0});
    pe.addSection({"beyond", 0x1000, 0x5000, 0x200, 0x5000, 0});
    pe.addSection({"wraps", 0x1000, 0x6000, 0x200, 0xFFFFFF00, 0});
    open(Patterned(pe, 0xA00));

    dump(3, dir.file("cut.bin"), 4);
    EXPECT_EQ(ReadFileBytes(dir.file("cut.bin")), Slice(imageBytes, 0x900, 0x100));
    dump(4, dir.file("beyond.bin"), 4);
    EXPECT_TRUE(test::FileExists(dir.file("beyond.bin")));
    EXPECT_TRUE(ReadFileBytes(dir.file("beyond.bin")).empty());
    dump(5, dir.file("wraps.bin"), 4);
    EXPECT_TRUE(ReadFileBytes(dir.file("wraps.bin")).empty()) << "no wrap back to the start of the file";
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, kIoError, kIoError}));
}

TEST_F(SectionExportTest, AnIndexWithoutASectionHeaderIsRefusedBeforeTheDialog) {
    open(Patterned(ThreeSections(), 0xA00));
    for (int index : {-1, 3, 65535, -2147483647 - 1}) exporter.dumpSection(index);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.messages, Messages(4, ShownMessage{"No valid section selected!", ""}));
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"image.exe"});
}

TEST_F(SectionExportTest, AHeaderTheFileIsTooShortToHoldIsRefusedBeforeTheDialog) {
    // Five headers declared, the file ends inside the third.
    PeBuilder pe = ThreeSections();
    pe.numberOfSections(5).fileSize(0x80 + 248 + 40 * 2 + 20);
    open(pe.build());
    exporter.dumpSection(2);
    exporter.dumpSection(4);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, kIoError}));
}

TEST_F(SectionExportTest, WithNoImageOpenNothingIsRead) {
    exporter.dumpSection(0);
    exporter.splitFileInSections();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.messages, (Messages{{"No valid section selected!", ""}}));
}

// ---- Splitting the file --------------------------------------------------------

TEST_F(SectionExportTest, SplitWritesTheHeaderAreaAndEachSectionBesideTheImage) {
    open(Patterned(ThreeSections(), 0xA00));
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()),
              (std::vector<std::string>{".PE-header", "image.exe", "section1.bin", "section2.bin", "section3.bin"}));
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, 0x400));
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x400, 0x200));
    EXPECT_EQ(ReadFileBytes(dir.file("section2.bin")), Slice(imageBytes, 0x600, 0x180));
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0x800, 0x200));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(4)});
    EXPECT_TRUE(dialogs.requests.empty()) << "no dialog: the names are fixed";
}

TEST_F(SectionExportTest, TwelveSectionsAreNumberedInDecimal) {
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 12; ++i)
        pe.addSection({".s" + std::to_string(i), 0x100, 0x1000 * (i + 1), 0x10 + i, 0x400 + 0x40 * i, 0});
    open(Patterned(pe, 0x800));
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()).size(), 14u);
    EXPECT_EQ(ReadFileBytes(dir.file("section10.bin")), Slice(imageBytes, 0x400 + 0x40 * 9, 0x10 + 9));
    EXPECT_EQ(ReadFileBytes(dir.file("section12.bin")), Slice(imageBytes, 0x400 + 0x40 * 11, 0x10 + 11));
    EXPECT_FALSE(test::FileExists(dir.file("section13.bin")));
    EXPECT_FALSE(test::FileExists(dir.file("section01.bin")));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)});
}

class HeaderAreaOrder : public SectionExportTest, public ::testing::WithParamInterface<std::vector<std::uint32_t>> {};

TEST_P(HeaderAreaOrder, IsTheSmallestRawPointerWhereverItStands) {
    PeBuilder pe;
    for (std::uint32_t raw : GetParam()) pe.addSection({"s", 0x100, raw * 4, 0x100, raw, 0});
    open(Patterned(pe, 0x2200));
    EXPECT_EQ(exporting::HeaderAreaSize(image, 3), 0x400u);
    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, 0x400));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFileBytes(dir.file("section" + std::to_string(i + 1) + ".bin")),
                  Slice(imageBytes, GetParam()[i], 0x100));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(4)});
}

INSTANTIATE_TEST_SUITE_P(Orders, HeaderAreaOrder,
                         ::testing::Values(std::vector<std::uint32_t>{0x400, 0x2000, 0x1C00},
                                           std::vector<std::uint32_t>{0x2000, 0x400, 0x1C00},
                                           std::vector<std::uint32_t>{0x1C00, 0x2000, 0x400}));

TEST_F(SectionExportTest, HeaderAreaComparesRawPointersUnsigned) {
    PeBuilder pe = ThreeSections();
    pe.addSection({"high", 0, 0x9000, 0x10, 0x80000000u, 0});
    open(Patterned(pe, 0xA00));
    EXPECT_EQ(exporting::HeaderAreaSize(image, 4), 0x400u);
}

TEST_F(SectionExportTest, ARawPointerOfZeroMakesTheHeaderFileEmpty) {
    PeBuilder pe = ThreeSections();
    pe.addSection({".bss", 0x1000, 0x4000, 0, 0, 0});
    pe.addSection({".tls", 0x1000, 0x5000, 0x30, 0, 0});
    open(Patterned(pe, 0xA00));
    exporter.splitFileInSections();
    EXPECT_TRUE(test::FileExists(dir.file(".PE-header")));
    EXPECT_TRUE(ReadFileBytes(dir.file(".PE-header")).empty());
    EXPECT_TRUE(ReadFileBytes(dir.file("section4.bin")).empty());
    EXPECT_EQ(ReadFileBytes(dir.file("section5.bin")), Slice(imageBytes, 0, 0x30));
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x400, 0x200));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(6)});
}

// Where a header without raw data stands and what its pointer says.
struct HeaderAreaCase {
    const char* what;
    std::uint32_t sizeOfRawData, pointerToRawData;
    std::uint32_t headerArea;
};

void PrintTo(const HeaderAreaCase& c, std::ostream* os) { *os << c.what; }

class HeaderAreaWithAnExtraSection : public SectionExportTest, public ::testing::WithParamInterface<HeaderAreaCase> {};

TEST_P(HeaderAreaWithAnExtraSection, CountsOnlyHeadersWithRawData) {
    PeBuilder pe = ThreeSections();  // raw data from 0x400 on
    pe.addSection({".extra", 0x1000, 0x4000, GetParam().sizeOfRawData, GetParam().pointerToRawData, 0xC0000080});
    open(Patterned(pe, 0xA00));
    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, GetParam().headerArea));
    EXPECT_EQ(ReadFileBytes(dir.file("section4.bin")),
              Slice(imageBytes, GetParam().pointerToRawData, GetParam().sizeOfRawData));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(5)});
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderAreaWithAnExtraSection,
                         ::testing::Values(HeaderAreaCase{"no raw data at pointer 0", 0, 0, 0x400},
                                           HeaderAreaCase{"one byte of raw data at pointer 0", 1, 0, 0},
                                           HeaderAreaCase{"no raw data at a pointer inside the headers", 0, 0x300,
                                                          0x400},
                                           HeaderAreaCase{"one byte of raw data inside the headers", 1, 0x300, 0x300}));

TEST_F(SectionExportTest, WhenNoSectionHasRawDataTheHeaderAreaIsTheWholeFile) {
    PeBuilder pe;
    pe.addSection({".bss", 0x1000, 0x1000, 0, 0, 0xC0000080});
    pe.addSection({".tls", 0x1000, 0x2000, 0, 0x200, 0xC0000080});
    open(Patterned(pe, 0x600));
    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), imageBytes);
    EXPECT_TRUE(ReadFileBytes(dir.file("section2.bin")).empty());
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(3)});
}

class SplitWithTakenNames : public SectionExportTest, public ::testing::WithParamInterface<int> {};

TEST_P(SplitWithTakenNames, CountsOnlyTheFilesWrittenAndSaysNothingWhenNoneWas) {
    // A folder of each name the split writes: that file cannot be made.
    const int taken = GetParam();
    open(Patterned(ThreeSections(), 0xA00));
    const std::vector<std::string> names{".PE-header", "section1.bin", "section2.bin", "section3.bin"};
    for (int i = 0; i < taken; ++i) std::filesystem::create_directory(dir.file(names[static_cast<std::size_t>(i)]));
    exporter.splitFileInSections();
    // One box for the first, with the question; the rest fail the same way and go unsaid.
    Messages expected(taken ? 1 : 0, kIoError);
    if (taken < 4) expected.push_back(SplitDone(4 - taken));
    EXPECT_EQ(dialogs.messages, expected);
}

INSTANTIATE_TEST_SUITE_P(Taken, SplitWithTakenNames, ::testing::Values(0, 3, 4));

TEST_F(SectionExportTest, SplittingTwiceRewritesTheSameNames) {
    open(Patterned(ThreeSections(), 0xA00));
    exporter.splitFileInSections();
    dir.write("section1.bin", Bytes(0x5000, 0xEE));
    dir.write(".PE-header", Bytes(3, 0xEE));
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()).size(), 5u);
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x400, 0x200));
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, 0x400));
    EXPECT_EQ(dialogs.messages, (Messages{SplitDone(4), SplitDone(4)}));
}

TEST_F(SectionExportTest, ADumpIntoAnotherFolderDoesNotMoveTheSplit) {
    test::TempDir other;
    open(Patterned(ThreeSections(), 0xA00));
    dump(0, other.file("text"), 4);
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(other.path()), std::vector<std::string>{"text"});
    EXPECT_EQ(FilesIn(dir.path()).size(), 5u);
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0x800, 0x200));
    EXPECT_EQ(dialogs.messages, (Messages{kSaved, SplitDone(4)}));
}

TEST_F(SectionExportTest, AFileThatFailsIsReportedAndTheSplitGoesOn) {
    open(Patterned(ThreeSections(), 0xA00));
    std::filesystem::create_directory(dir.file("section2.bin"));
    std::vector<bool> section3WrittenAtError;
    dialogs.onMessage = [&](const std::string& text) {
        if (text == kIoError.text) section3WrittenAtError.push_back(test::FileExists(dir.file("section3.bin")));
    };
    exporter.splitFileInSections();
    EXPECT_EQ(section3WrittenAtError, std::vector<bool>{false}) << "reported when it fails, before the next file";
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0x800, 0x200));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(3)})) << "the failed file is not counted";
}

TEST_F(SectionExportTest, SplitRangesPastTheEndOfTheFileAreWrittenInPartAndReported) {
    PeBuilder pe;
    pe.addSection({"cut", 0x1000, 0x1000, 0x1000, 0x900, 0});
    pe.addSection({"beyond", 0x1000, 0x2000, 0x200, 0xA000, 0});
    pe.addSection({"fine", 0x1000, 0x3000, 0x100, 0x400, 0});
    open(Patterned(pe, 0xA00));
    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x900, 0x100));
    EXPECT_TRUE(ReadFileBytes(dir.file("section2.bin")).empty());
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0x400, 0x100));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(2)}))
        << "files cut short are not counted; the second was cut short the same way as the first";
    EXPECT_EQ(
        dialogs.messages[0].detail,
        "section1.bin holds only the 256 of 4096 bytes that lie inside the image: the rest runs past its end\n\n" +
            std::string(exporting::kGoOnQuestion));
}

TEST_F(SectionExportTest, AHeaderAreaLargerThanTheFileIsWrittenInPartAndReported) {
    PeBuilder pe;
    pe.addSection({"far", 0x1000, 0x1000, 0x100, 0x5000, 0});
    open(Patterned(pe, 0x600));
    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), imageBytes);
    EXPECT_EQ(dialogs.messages, (Messages{kIoError})) << "no file whole: no closing message";
}

TEST_F(SectionExportTest, SplitWithNoSectionsWritesNothingAndSaysSo) {
    open(PeBuilder().build());
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"image.exe"});
    EXPECT_EQ(dialogs.messages, (Messages{{"No sections to split!", ""}}));
}

TEST_F(SectionExportTest, SplitCoversTheHeadersInsideTheFileAndReportsTheRestOnce) {
    // 65535 headers declared, two of them in the file: one report, not thousands.
    PeBuilder pe;
    pe.addSection({"a", 0x100, 0x1000, 0x20, 0x100, 0});
    pe.addSection({"b", 0x100, 0x2000, 0x20, 0x120, 0});
    pe.numberOfSections(0xFFFF);
    Bytes bytes = pe.build();
    bytes.resize(0x80 + 248 + 80 + 39);
    open(bytes);
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()),
              (std::vector<std::string>{".PE-header", "image.exe", "section1.bin", "section2.bin"}));
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(bytes, 0, 0x100));
    EXPECT_EQ(ReadFileBytes(dir.file("section2.bin")), Slice(bytes, 0x120, 0x20));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(3)}));
}

TEST_F(SectionExportTest, SplitOfATableWhollyPastTheEndWritesNothing) {
    PeBuilder pe;
    pe.numberOfSections(4);
    open(pe.fileSize(0x80 + 248 + 39).build());
    exporter.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"image.exe"});
    EXPECT_EQ(dialogs.messages, Messages{kIoError});
}

TEST_F(SectionExportTest, SplittingAHeaderFileFromAnEarlierSplitNeverTouchesTheOpenImage) {
    // ".PE-header" holds the headers and passes as an image; its split would
    // overwrite the very file that is open.
    open(Patterned(ThreeSections(), 0xA00));
    exporter.splitFileInSections();
    const std::string headerPath = dir.file(".PE-header");
    const Bytes headerBytes = ReadFileBytes(headerPath);
    CloseImage(image, model, views);
    dialogs.choose(headerPath);
    OpenImage(ctx);
    ASSERT_TRUE(image.imageOpen);
    dialogs.messages.clear();

    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(headerPath), headerBytes);
    ASSERT_EQ(dialogs.messages, (Messages{kIoError, kIoError})) << "the image itself, then the sections past its end";
    EXPECT_EQ(dialogs.messages[0].detail.substr(0, dialogs.messages[0].detail.find('\n')),
              ".PE-header: it is the open image");
    EXPECT_EQ(image.viewBase.data()[0], 'M') << "the mapping is still whole";
}

// ---- Names the split may not write through ------------------------------------

TEST_F(SectionExportTest, TheSplitNeverWritesThroughALinkPlantedUnderItsNames) {
    // As a sample unpacked from an archive may come: links and a second name
    // for a file elsewhere, under the names the split writes.
    test::TempDir outside;
    const Bytes kept(1024, 0xEE);
    const std::string bashrc = outside.write("bashrc", kept), linked = outside.write("linked", kept);
    open(Patterned(ThreeSections(), 0xA00));
    ASSERT_EQ(::symlink(bashrc.c_str(), dir.file(".PE-header").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("new").c_str(), dir.file("section1.bin").c_str()), 0);
    ASSERT_EQ(::link(linked.c_str(), dir.file("section2.bin").c_str()), 0);

    exporter.splitFileInSections();
    EXPECT_EQ(ReadFileBytes(bashrc), kept);
    EXPECT_FALSE(test::FileExists(outside.file("new"))) << "no file made through a dangling link";
    EXPECT_EQ(ReadFileBytes(linked), kept);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(".PE-header")));
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0x800, 0x200));
    // Two kinds: the links, and the second name; each told once.
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, kIoError, SplitDone(1)}));
    ASSERT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(dialogs.questions[0].detail.substr(0, dialogs.questions[0].detail.find('\n')),
              ".PE-header: it is a symbolic link");
    EXPECT_EQ(dialogs.questions[1].detail.substr(0, dialogs.questions[1].detail.find('\n')),
              "section2.bin: it is a device or a file with other names, not a file of its own");
}

TEST_F(SectionExportTest, DumpWritesThroughALinkTheUserChose) {
    test::TempDir other;
    const std::string target = other.write("target", Bytes(10, 1));
    open(Patterned(ThreeSections(), 0xA00));
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link").c_str()), 0);
    dump(1, dir.file("link"), 4);
    EXPECT_EQ(ReadFileBytes(target), Slice(imageBytes, 0x600, 0x180));
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
}

class FifoTarget : public SectionExportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FifoTarget, IsRefusedWithoutWaitingAndGetsNoByte) {
    const bool withReader = GetParam();
    open(Patterned(ThreeSections(), 0xA00));
    const std::vector<std::string> fifos{dir.file("section2.bin"), dir.file("chosen")};
    std::vector<int> readers;
    for (const auto& fifo : fifos) {
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (withReader) readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    exporter.splitFileInSections();
    dump(0, dir.file("chosen"), 4);
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(3), kIoError}));
    for (int reader : readers) {
        char got = 0;
        EXPECT_LE(::read(reader, &got, 1), 0) << "the reader got nothing";
        ::close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, FifoTarget, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithAReader" : "WithoutAReader"; });

TEST_F(SectionExportTest, AShortWriteCountsOnlyWhenTheRestFollows) {
    // A size limit of 0x400 bytes per file: the block of 0x401 bytes gets a
    // short write of 0x400, then a refusal.
    PeBuilder pe;
    pe.addSection({"at", 0x1000, 0x1000, 0x400, 0x400, 0});
    pe.addSection({"past", 0x1000, 0x2000, 0x401, 0x800, 0});
    pe.addSection({"small", 0x1000, 0x3000, 0x100, 0xC01, 0});
    open(Patterned(pe, 0x1000));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 0x400) GTEST_SKIP() << "the size limit is lower already";
    const auto sigxfsz = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{0x400, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    exporter.splitFileInSections();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, sigxfsz);

    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, 0x400)) << "exactly the limit";
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x400, 0x400));
    EXPECT_EQ(ReadFileBytes(dir.file("section2.bin")), Slice(imageBytes, 0x800, 0x400)) << "what the short write took";
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0xC01, 0x100));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(3)})) << "a file too large is its own failure";
}

// ---- Progress, and the image changing on disk while an export runs ----------------

void Cut(const std::string& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

class SplitCancelledAfter : public ExportWhileTheFileChanges, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(SplitCancelledAfter, StopsAfterTheFileBeingWrittenAndCountsWhatWasWritten) {
    const std::uint32_t stop = GetParam();
    open(Patterned(ThreeSections(), 0xA00));
    progress.stopAfter = stop;
    tracked.splitFileInSections();
    EXPECT_EQ(progress.total, 4u);
    EXPECT_EQ(progress.advanced.size(), stop ? stop : 4u);
    EXPECT_EQ(progress.finished, 1u);
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u + (stop ? stop : 4u));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(static_cast<int>(stop ? stop : 4))});
}

// 0: never cancelled; 3: cancelled after the next to last file; 4: after the last one.
INSTANTIATE_TEST_SUITE_P(Files, SplitCancelledAfter, ::testing::Values(0u, 1u, 3u, 4u));

TEST_F(ExportWhileTheFileChanges, ACutBeforeTheDumpIsRefusedBeforeTheDialog) {
    const std::string path = open(Patterned(ThreeSections(), 0xA00));
    Cut(path, 0);
    dialogs.choose(dir.file("out.bin"), 4);
    exporter.dumpSection(0);  // reads the section header the cut took away
    EXPECT_EQ(dialogs.messages, Messages{kIoError});
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_FALSE(test::FileExists(dir.file("out.bin")));
    EXPECT_TRUE(BytesChangedSinceOpen(image));
}

struct DuringDialog {
    const char* what;
    void (*change)(const std::string& imagePath);
};

void PrintTo(const DuringDialog& c, std::ostream* os) { *os << c.what; }

class DumpWhileTheFileChanges : public ExportWhileTheFileChanges, public ::testing::WithParamInterface<DuringDialog> {};

TEST_P(DumpWhileTheFileChanges, ReportsFileIoErrorAndNeverSuccess) {
    const std::string path = open(Patterned(ThreeSections(), 0xA00));
    dialogs.onFileDialog = [&] { GetParam().change(path); };
    dump(2, dir.file("out.bin"), 4);
    EXPECT_EQ(dialogs.messages, Messages{kIoError});
    EXPECT_FALSE(test::FileExists(dir.file("out.bin"))) << "the change was seen before the write";
}

INSTANTIATE_TEST_SUITE_P(Changes, DumpWhileTheFileChanges,
                         ::testing::Values(DuringDialog{"rewritten in place",
                                                        [](const std::string& p) {
                                                            Bytes bytes = ReadFileBytes(p);
                                                            bytes[0x800] ^= 0xFF;
                                                            std::fstream f(
                                                                p, std::ios::in | std::ios::out | std::ios::binary);
                                                            f.seekp(0x800);
                                                            f.put(static_cast<char>(bytes[0x800]));
                                                        }},
                                           DuringDialog{"cut inside the section",
                                                        [](const std::string& p) { Cut(p, 0x900); }},
                                           DuringDialog{"cut to nothing", [](const std::string& p) { Cut(p, 0); }}));

TEST_F(ExportWhileTheFileChanges, ASplitStopsAtTheFirstFileThatCouldHoldChangedBytes) {
    const std::string path = open(Patterned(ThreeSections(), 0xA00));
    progress.onAdvance = [&](std::uint32_t done) {
        if (done == 2) Cut(path, 0x500);
    };
    tracked.splitFileInSections();
    EXPECT_EQ(progress.advanced, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(progress.finished, 1u);
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, 0x400));
    EXPECT_EQ(ReadFileBytes(dir.file("section1.bin")), Slice(imageBytes, 0x400, 0x200));
    EXPECT_FALSE(test::FileExists(dir.file("section2.bin")));
    EXPECT_FALSE(test::FileExists(dir.file("section3.bin")));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(2)})) << "one error, for the file the change reached";
}

TEST_F(ExportWhileTheFileChanges, ASplitOfAFileAlreadyChangedWritesNothing) {
    const std::string path = open(Patterned(ThreeSections(), 0xA00));
    Cut(path, 0x100);
    tracked.splitFileInSections();
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"image.exe"});
    EXPECT_EQ(dialogs.messages, Messages{kIoError});
    EXPECT_TRUE(progress.advanced.empty());
}

// ---- Failures every further file would meet -------------------------------------

struct FolderFailure {
    const char* what;
    bool onASmallDisk;
    // What happens once two files are written.
    void (*strike)(const std::string& disk, const std::string& folder);
};

void PrintTo(const FolderFailure& f, std::ostream* os) { *os << f.what; }

class SplitWhenEveryFileWouldFail : public ExportWhileTheFileChanges,
                                    public ::testing::WithParamInterface<FolderFailure> {
protected:
    void TearDown() override {
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }
    // The image's folder, on a file system of its own where the case needs one.
    std::string folder() {
        disk_ = dir.file("disk");
        std::filesystem::create_directory(disk_);
        if (GetParam().onASmallDisk) {
            if (::mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) return {};
            mounted_ = true;
        }
        std::filesystem::create_directory(disk_ + "/work");
        return "disk/work/";
    }
    std::string disk_;
    bool mounted_ = false;
};

TEST_P(SplitWhenEveryFileWouldFail, StopsAfterOneErrorAndCountsTheFilesWrittenWhole) {
    const std::string work = folder();
    if (work.empty()) GTEST_SKIP() << "no small file system could be mounted: " << std::strerror(errno);
    open(TwelveSections(), work + "image.exe");
    progress.onAdvance = [&](std::uint32_t done) {
        if (done == 2) GetParam().strike(disk_, dir.file(work));
    };
    tracked.splitFileInSections();
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(2)})) << "one box, not one per file left";
    EXPECT_EQ(progress.advanced, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(progress.finished, 1u);
    EXPECT_FALSE(test::FileExists(dir.file(work + "section4.bin"))) << "nothing tried after the failed file";
    if (test::FileExists(dir.file(work + "section1.bin"))) {
        EXPECT_EQ(ReadFileBytes(dir.file(work + "section1.bin")), Slice(imageBytes, 0x1000, 0x1000));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SplitWhenEveryFileWouldFail,
    ::testing::Values(
        FolderFailure{"the folder removed", false,
                      [](const std::string&, const std::string& folder) { std::filesystem::remove_all(folder); }},
        FolderFailure{"the disk full", true,
                      [](const std::string& disk, const std::string&) {
                          std::ofstream filler(disk + "/filler", std::ios::binary);
                          const std::string block(4096, 'x');
                          while (filler.write(block.data(), block.size())) {
                          }
                      }},
        FolderFailure{"the file system made read-only", true, [](const std::string& disk, const std::string&) {
                          ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
                      }}));

TEST_F(ExportWhileTheFileChanges, TheDiskFillingUpDuringTheSplitStopsIt) {
    // 132 KiB for the image (76 KiB) and its files: the split runs out of
    // space by itself, on the usual page accounting within a file's block.
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=132k") != 0)
        GTEST_SKIP() << "no small file system could be mounted: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 12; ++i)
        pe.addSection({".s" + std::to_string(i), 0x1800, 0x2000 * (i + 1), 0x1800, 0x1000 + 0x1800 * i, 0});
    open(Patterned(pe, 0x1000 + 0x1800 * 12), "disk/image.exe");
    tracked.splitFileInSections();

    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], kIoError);
    // Every file counted holds its bytes; the one that met the full disk is
    // not counted, and none follows it.
    std::uint32_t whole = 0;
    if (ReadFileBytes(dir.file("disk/.PE-header")) == Slice(imageBytes, 0, 0x1000)) ++whole;
    while (whole < 13 && ReadFileBytes(dir.file("disk/section" + std::to_string(whole) + ".bin")) ==
                             Slice(imageBytes, 0x1000 + 0x1800 * (whole - 1), 0x1800))
        ++whole;
    ASSERT_GT(whole, 1u);
    ASSERT_LT(whole, 13u);
    EXPECT_EQ(dialogs.messages[1], SplitDone(static_cast<int>(whole)));
    EXPECT_FALSE(test::FileExists(dir.file("disk/section" + std::to_string(whole + 1) + ".bin")));
}

TEST_F(ExportWhileTheFileChanges, AFolderClosedToNewFilesStopsTheSplitAReadOnlyFileDoesNot) {
    open(TwelveSections());
    // The folder and a read-only section2.bin belong to the user the split runs as.
    const uid_t user = test::AsUnprivilegedUser::User();
    const std::string readOnly = dir.write("section2.bin", Bytes(3, 3));
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chown(readOnly.c_str(), user, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), user, static_cast<gid_t>(-1)), 0);
    progress.onAdvance = [&](std::uint32_t done) {
        if (done == 4) {
            ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        }
    };
    {
        test::AsUnprivilegedUser unprivileged;
        if (!unprivileged.bound()) GTEST_SKIP() << "root could not give up its rights";
        tracked.splitFileInSections();
    }
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFileBytes(readOnly), Bytes(3, 3));
    EXPECT_EQ(ReadFileBytes(dir.file("section3.bin")), Slice(imageBytes, 0x3000, 0x1000)) << "the split went on";
    EXPECT_FALSE(test::FileExists(dir.file("section4.bin")));
    EXPECT_EQ(progress.advanced, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, kIoError, SplitDone(3)}));
}

// ---- A split cancelled when the section table is cut short ----------------------

class CutTableSplitCancelledAfter : public ExportWhileTheFileChanges,
                                    public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(CutTableSplitCancelledAfter, ReportsTheCutOnlyWhenTheSplitReachedIt) {
    // Five headers declared, three of them in the file: four files.
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 3; ++i) pe.addSection({"s", 0x100, 0x1000 * (i + 1), 0x20, 0x100 + 0x20 * i, 0});
    pe.numberOfSections(5);
    Bytes bytes = pe.build();
    bytes.resize(0x80 + 248 + 40 * 3 + 20);
    open(bytes);
    const std::uint32_t stop = GetParam();
    progress.stopAfter = stop;
    tracked.splitFileInSections();
    const std::uint32_t written = stop ? stop : 4;
    EXPECT_EQ(progress.total, 4u);
    EXPECT_EQ(FilesIn(dir.path()).size(), 1u + written);
    EXPECT_EQ(progress.finished, 1u);
    Messages expected;
    if (written == 4) expected.push_back(kIoError);
    expected.push_back(SplitDone(static_cast<int>(written)));
    EXPECT_EQ(dialogs.messages, expected);
}

// 0: never cancelled; 3: after the next to last file; 4: after the last one.
INSTANTIATE_TEST_SUITE_P(Files, CutTableSplitCancelledAfter, ::testing::Values(0u, 1u, 3u, 4u));

// ---- A dump in pieces --------------------------------------------------------------

constexpr std::uint32_t kPiece = exporting::kDumpPieceBytes;

struct PieceCase {
    const char* what;
    std::uint32_t size;
    std::vector<std::uint32_t> asked;  // where the progress is asked
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.what; }

class DumpWithProgress : public ExportWhileTheFileChanges {
protected:
    void openWithOneSection(std::uint32_t size) {
        PeBuilder pe;
        pe.addSection({".big", size, 0x1000, size, 0x400, 0});
        open(Patterned(pe, 0x400 + std::uint64_t{size}));
    }
    void dumpTracked(const std::string& path) {
        dialogs.choose(path, 4);
        tracked.dumpSection(0);
    }
};

class DumpInPieces : public DumpWithProgress, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(DumpInPieces, AsksTheProgressOnlyBetweenPiecesAndWritesEveryByte) {
    const PieceCase& c = GetParam();
    openWithOneSection(c.size);
    dumpTracked(dir.file("out.bin"));
    EXPECT_EQ(progress.advanced, c.asked);
    EXPECT_EQ(progress.started, c.asked.empty() ? 0u : 1u) << "a dump of one piece is as it always was";
    EXPECT_EQ(progress.finished, progress.started);
    if (progress.started) {
        EXPECT_EQ(progress.counting, exporting::ExportProgress::Counting::Bytes);
        EXPECT_EQ(progress.total, c.size);
    }
    EXPECT_EQ(ReadFileBytes(dir.file("out.bin")), Slice(imageBytes, 0x400, c.size));
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
}

INSTANTIATE_TEST_SUITE_P(Sizes, DumpInPieces,
                         ::testing::Values(PieceCase{"one piece", kPiece, {}},
                                           PieceCase{"one byte more", kPiece + 1, {kPiece}},
                                           PieceCase{"two pieces and a byte", 2 * kPiece + 1, {kPiece, 2 * kPiece}}));

class DumpCancelledAfter : public DumpWithProgress, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DumpCancelledAfter, RemovesItsFileAndSaysNothing) {
    openWithOneSection(2 * kPiece + 1);
    const std::string out = dir.write("out.bin", Bytes(100, 1));
    progress.stopAfter = GetParam();
    dumpTracked(out);
    EXPECT_FALSE(test::FileExists(out)) << "the partial file is gone";
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_FALSE(progress.advanced.empty());
    EXPECT_EQ(progress.advanced.back(), GetParam());
    EXPECT_EQ(progress.finished, 1u);
    EXPECT_TRUE(image.imageOpen);

    progress.stopAfter = 0;  // the next dump runs to its end
    dumpTracked(out);
    EXPECT_EQ(ReadFileBytes(out), Slice(imageBytes, 0x400, 2 * kPiece + 1));
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
}

// After the first piece, and after the last but one: the last piece is never cancelled.
INSTANTIATE_TEST_SUITE_P(Pieces, DumpCancelledAfter, ::testing::Values(kPiece, 2 * kPiece));

TEST(OutputFolder, IsTheImagePathUpToItsLastSlash) {
    EXPECT_EQ(exporting::OutputFolder("/data/bin/app.exe"), "/data/bin/");
    EXPECT_EQ(exporting::OutputFolder("/app.exe"), "/");
    EXPECT_EQ(exporting::OutputFolder("/data/v1.2/app"), "/data/v1.2/");
    EXPECT_EQ(exporting::OutputFolder("app.exe"), "");
}

}  // namespace
}  // namespace korvane
