// The folder the split writes into is the one that held the image when it
// was opened, held open since: renaming it away and putting a link to another
// folder in its place, before a split or while it runs, sends no file
// anywhere else. Dump Section's folder is opened once for its file.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "support/export_session.h"

namespace korvane {
namespace {

using test::Bytes;
using test::FilesIn;
using test::kSaved;
using test::Messages;
using test::ReadFileBytes;
using test::Slice;
using test::SplitDone;

std::vector<std::string> TheSplitsFiles() {
    std::vector<std::string> names{".PE-header"};
    for (int i = 1; i <= 12; ++i) names.push_back("section" + std::to_string(i) + ".bin");
    return names;
}

class ExportFolder : public test::SectionExportTest {
protected:
    // The image in its own folder, "work"; a second folder elsewhere holds a
    // file under one of the split's names.
    void SetUp() override {
        std::filesystem::create_directory(dir.file("work"));
        open(test::TwelveSections(), "work/image.exe");
        elsewhere.write("section4.bin", kept);
    }
    // The image's folder moved to "moved", and a link to the other folder
    // made under its old name.
    void swap() {
        ASSERT_EQ(::rename(dir.file("work").c_str(), dir.file("moved").c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere.path().c_str(), dir.file("work").c_str()), 0);
    }

    test::TempDir elsewhere;
    const Bytes kept = Bytes(64, 0xEE);
    test::ScriptedProgress progress;
    exporting::SectionExport tracked{image, dialog, dialogs, &progress};
};

TEST_F(ExportFolder, ASplitWhoseFolderIsSwappedForALinkMidwayStaysInTheFolderItBeganIn) {
    progress.onAdvance = [&](std::uint32_t done) {
        if (done == 2) swap();
    };
    tracked.splitFileInSections();
    EXPECT_EQ(FilesIn(elsewhere.path()), std::vector<std::string>{"section4.bin"}) << "nothing written there";
    EXPECT_EQ(ReadFileBytes(elsewhere.file("section4.bin")), kept);
    std::vector<std::string> expected = TheSplitsFiles();
    expected.push_back("image.exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(dir.file("moved")), expected);
    EXPECT_EQ(ReadFileBytes(dir.file("moved/section12.bin")), Slice(imageBytes, 0xC000, 0x1000));
    EXPECT_EQ(ReadFileBytes(dir.file("moved/.PE-header")), Slice(imageBytes, 0, 0x1000));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)}) << "the folder as the split found it";
}

TEST_F(ExportFolder, ASplitBegunAfterTheSwapStillWritesBesideTheImage) {
    swap();
    tracked.splitFileInSections();
    EXPECT_EQ(FilesIn(elsewhere.path()), std::vector<std::string>{"section4.bin"});
    EXPECT_EQ(ReadFileBytes(elsewhere.file("section4.bin")), kept);
    EXPECT_EQ(FilesIn(dir.file("moved")).size(), 14u);
    EXPECT_EQ(ReadFileBytes(dir.file("moved/section4.bin")), Slice(imageBytes, 0x4000, 0x1000));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)});
}

TEST_F(ExportFolder, ASplitAfterTheFolderWasRemovedStopsAtItsFirstFile) {
    // Renamed: where a lease tells of every writer, a new name is no change.
    ASSERT_EQ(::rename(dir.file("work/image.exe").c_str(), dir.file("image.exe").c_str()), 0);
    ASSERT_EQ(::rmdir(dir.file("work").c_str()), 0);
    std::filesystem::create_directory(dir.file("work"));  // a new folder of that name is not the image's
    tracked.splitFileInSections();
    EXPECT_TRUE(FilesIn(dir.file("work")).empty());
    EXPECT_EQ(dialogs.messages, Messages{test::kIoError}) << "one box: every file would fail the same way";
    EXPECT_TRUE(dialogs.questions.empty()) << "nothing to ask: the split cannot go on";
    EXPECT_EQ(dialogs.messages[0].detail, ".PE-header: No such file or directory");
}

TEST_F(ExportFolder, DumpSectionCreatesItsFileInTheFolderOfTheChosenName) {
    std::filesystem::create_directory(elsewhere.file("sub"));
    ASSERT_EQ(::symlink(elsewhere.file("sub").c_str(), dir.file("to-sub").c_str()), 0);
    dump(0, dir.file("to-sub/text.bin"), 4);
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
    EXPECT_EQ(ReadFileBytes(elsewhere.file("sub/text.bin")), Slice(imageBytes, 0x1000, 0x1000))
        << "a link in the chosen path is followed, as the user chose it";
}

}  // namespace
}  // namespace korvane
