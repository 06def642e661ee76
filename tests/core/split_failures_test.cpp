// A split whose files fail: the first failure of each kind is told with its
// reason and one question, go on (skipping the rest that fail the same way)
// or stop; a folder planted with thousands of taken names gives one box, not
// one per file. Dump Section's box names its file and the reason too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

#include "support/export_session.h"

namespace korvane {
namespace {

using test::Bytes;
using test::ExportWhileTheFileChanges;
using test::kIoError;
using test::Messages;
using test::PeBuilder;
using test::ReadFileBytes;
using test::SectionExportTest;
using test::Slice;
using test::SplitDone;

// `count` (at most 300) sections of 0x10 bytes each, one after the other
// from 0x4000 on, past the section table.
Bytes ManySections(std::uint32_t count) {
    PeBuilder pe;
    for (std::uint32_t i = 0; i < count; ++i) pe.addSection({"s", 0x10, 0x1000 * (i + 1), 0x10, 0x4000 + 0x10 * i, 0});
    return test::Patterned(pe, 0x4000 + 0x10 * std::uint64_t{count});
}

std::string SectionFile(std::uint32_t number) { return "section" + std::to_string(number) + ".bin"; }

// The first line of a box's detail: the file and the reason.
std::string Reason(const test::ShownMessage& m) { return m.detail.substr(0, m.detail.find('\n')); }

class SplitFailures : public SectionExportTest {
protected:
    void plantFolders(std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i <= to; ++i) std::filesystem::create_directory(dir.file(SectionFile(i)));
    }
    test::ScriptedProgress progress;
    exporting::SectionExport tracked{image, dialog, dialogs, &progress};
};

TEST_F(SplitFailures, AFolderPlantedWithEveryNameGivesOneBoxAndTheSplitGoesOnWhenAsked) {
    open(ManySections(300));
    plantFolders(1, 300);
    dialogs.answer(true);
    tracked.splitFileInSections();
    ASSERT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(1)})) << "one box for 300 files that fail alike";
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].detail, "section1.bin: Is a directory\n\n" + std::string(exporting::kGoOnQuestion));
    EXPECT_EQ(dialogs.questions[0].yes, "Go On");
    EXPECT_EQ(dialogs.questions[0].no, "Stop");
    EXPECT_EQ(progress.advanced.size(), 301u) << "every file was tried";
    EXPECT_EQ(ReadFileBytes(dir.file(".PE-header")), Slice(imageBytes, 0, 0x4000));
}

TEST_F(SplitFailures, StopEndsTheSplitAtTheFailedFileAndCountsWhatWasWritten) {
    open(ManySections(300));
    plantFolders(2, 2);
    dialogs.answer(false);
    tracked.splitFileInSections();
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(2)}));
    EXPECT_EQ(ReadFileBytes(dir.file(SectionFile(1))), Slice(imageBytes, 0x4000, 0x10));
    EXPECT_FALSE(test::FileExists(dir.file(SectionFile(3)))) << "nothing tried after Stop";
    EXPECT_EQ(progress.advanced, (std::vector<std::uint32_t>{1, 2})) << "the failed file is not counted as done";
    EXPECT_EQ(progress.finished, 1u);
}

TEST_F(SplitFailures, EachKindOfFailureIsAskedAboutOnceWhateverTheOrder) {
    // Links and folders taking turns, and a file with a second name among them.
    test::TempDir outside;
    const std::string target = outside.write("target", Bytes(8, 1));
    open(ManySections(40));
    for (std::uint32_t i = 1; i <= 40; ++i) {
        const std::string name = dir.file(SectionFile(i));
        if (i == 17) {
            ASSERT_EQ(::link(target.c_str(), name.c_str()), 0);
        } else if (i % 2) ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        else std::filesystem::create_directory(name);
    }
    tracked.splitFileInSections();
    ASSERT_EQ(dialogs.questions.size(), 3u);
    EXPECT_EQ(Reason(dialogs.messages[0]), "section1.bin: it is a symbolic link");
    EXPECT_EQ(Reason(dialogs.messages[1]), "section2.bin: Is a directory");
    EXPECT_EQ(Reason(dialogs.messages[2]),
              "section17.bin: it is a device or a file with other names, not a file of its own");
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, kIoError, kIoError, SplitDone(1)}));
    EXPECT_EQ(ReadFileBytes(target), Bytes(8, 1));
}

// Where the one failure stands: a question only while files are left to go.
struct LoneFailure {
    std::uint32_t section;  // of three
    bool asked;
};

void PrintTo(const LoneFailure& c, std::ostream* os) { *os << "section" << c.section; }

class OneFailedFile : public SplitFailures, public ::testing::WithParamInterface<LoneFailure> {};

TEST_P(OneFailedFile, IsAskedAboutOnlyWhenFilesAreLeft) {
    open(ManySections(3));
    plantFolders(GetParam().section, GetParam().section);
    tracked.splitFileInSections();
    EXPECT_EQ(dialogs.questions.size(), GetParam().asked ? 1u : 0u);
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(3)}));
    EXPECT_EQ(Reason(dialogs.messages[0]), SectionFile(GetParam().section) + ": Is a directory");
}

INSTANTIATE_TEST_SUITE_P(Places, OneFailedFile,
                         ::testing::Values(LoneFailure{1, true}, LoneFailure{2, true}, LoneFailure{3, false}));

// ---- What the box says of a file that failed ------------------------------------

TEST_F(SectionExportTest, ADumpThatFailsNamesItsFileAndTheReason) {
    test::Bytes bytes = test::Patterned(test::ThreeSections(), 0xA00);
    open(bytes);
    std::filesystem::create_directory(dir.file("taken"));
    dump(0, dir.file("taken"), 4);
    dump(0, "/dev/full", 4);
    ASSERT_EQ(dialogs.messages, (Messages{kIoError, kIoError}));
    EXPECT_EQ(dialogs.messages[0].detail, dir.file("taken") + ": Is a directory");
    EXPECT_EQ(dialogs.messages[1].detail, "/dev/full is left empty: No space left on device");
}

TEST_F(SectionExportTest, ADumpOfARangePastTheEndSaysHowMuchTheFileHolds) {
    PeBuilder pe = test::ThreeSections();
    pe.addSection({"cut", 0x1000, 0x4000, 0x1000, 0x900, 0});
    open(test::Patterned(pe, 0xA00));
    dump(3, dir.file("cut.bin"), 4);
    ASSERT_EQ(dialogs.messages, Messages{kIoError});
    EXPECT_EQ(dialogs.messages[0].detail,
              dir.file("cut.bin") +
                  " holds only the 256 of 4096 bytes that lie inside the image: the rest runs past its end");
}

TEST_F(ExportWhileTheFileChanges, AFileTheFullDiskLeftIncompleteIsNamed) {
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "no small file system could be mounted: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    // A 40 KiB image and one section of 32 KiB: the disk fills inside it.
    PeBuilder pe;
    pe.addSection({".big", 0x8000, 0x1000, 0x8000, 0x2000, 0});
    open(test::Patterned(pe, 0xA000), "disk/image.exe");
    tracked.splitFileInSections();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0], kIoError);
    const std::string& detail = dialogs.messages[0].detail;
    const std::uint64_t left = test::ReadFileBytes(dir.file("disk/section1.bin")).size();
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, 0x8000u);
    EXPECT_EQ(detail,
              "section1.bin is left incomplete, " + std::to_string(left) + " of 32768 bytes: No space left on device");
    EXPECT_EQ(dialogs.messages[1], SplitDone(1));
    EXPECT_TRUE(dialogs.questions.empty()) << "a full disk stops the split: nothing to ask";
}

}  // namespace
}  // namespace korvane
