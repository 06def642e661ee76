#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/file/file.h"
#include "support/pe_builder.h"

namespace korvane::platform {
namespace {

const std::uint8_t kBytes[] = {1, 2, 3, 4, 5};

TEST(WriteWholeFile, ReplacesAFileWithExactlyTheBytes) {
    test::TempDir dir;
    const std::string path = dir.write("out.bin", std::vector<std::uint8_t>(100, 9));
    EXPECT_EQ(WriteWholeFile(path, kBytes, sizeof kBytes), WriteResult::Ok);
    EXPECT_EQ(test::ReadFileBytes(path), std::vector<std::uint8_t>(std::begin(kBytes), std::end(kBytes)));
}

TEST(WriteWholeFile, ReportsWhatCannotBeWrittenAndNeverHangs) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(WriteWholeFile(fifo, kBytes, sizeof kBytes), WriteResult::CannotCreate) << "a FIFO with no reader";
    EXPECT_EQ(WriteWholeFile(dir.path(), kBytes, sizeof kBytes), WriteResult::CannotCreate) << "a folder";
    EXPECT_EQ(WriteWholeFile(dir.file("no/such/folder"), kBytes, sizeof kBytes), WriteResult::CannotCreate);
    EXPECT_EQ(WriteWholeFile("/dev/full", kBytes, sizeof kBytes), WriteResult::WriteFailed);
}

TEST(WriteWholeFile, RefusesAFileHeldOpenExclusivelyAndLeavesItWhole) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", std::vector<std::uint8_t>(64, 7));
    const File held = File::OpenExclusiveForReading(path);
    ASSERT_TRUE(held.isOpen());
    EXPECT_EQ(WriteWholeFile(path, kBytes, sizeof kBytes), WriteResult::CannotCreate);
    EXPECT_EQ(test::ReadFileBytes(path).size(), 64u);
}

TEST(OpenExclusiveForReading, RefusesWhatIsNotAFileWithoutBlocking) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(File::OpenExclusiveForReading(fifo).isOpen());
    EXPECT_FALSE(File::OpenExclusiveForReading(dir.path()).isOpen());
}

}  // namespace
}  // namespace korvane::platform
