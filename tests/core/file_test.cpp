/*
 * Opens a named pipe and a directory and expects a closed File for both; a plain blocking open of
 * a pipe would wait for a writer that never comes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/file/file.h"
#include "support/pe_builder.h"

namespace korvane::platform {
namespace {

TEST(OpenExclusiveForReading, RefusesWhatIsNotAFileWithoutBlocking) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(File::OpenExclusiveForReading(fifo).isOpen());
    EXPECT_FALSE(File::OpenExclusiveForReading(dir.path()).isOpen());
}

}  // namespace
}  // namespace korvane::platform
