// An open file that another program writes or cuts short: the guard for the
// mapping's lost pages and the watch that notices the change.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file/file.h"
#include "platform/file/file_watch.h"
#include "support/pe_builder.h"

namespace korvane::platform {
namespace {

constexpr std::size_t kPage = 4096;

std::vector<std::uint8_t> Pages(std::size_t count) {
    std::vector<std::uint8_t> bytes(count * kPage);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
    return bytes;
}

// Same size, new bytes, written in place as a build would.
void RewriteInPlace(const std::string& path, std::uint64_t offset, std::uint8_t value) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
    ::close(fd);
}

// A read the compiler must really make.
std::uint8_t Read(const std::uint8_t* p) { return *static_cast<const volatile std::uint8_t*>(p); }

struct MappedFile {
    explicit MappedFile(const std::string& path)
        : file(File::OpenExclusiveForReading(path)), mapping(Mapping::MapReadOnly(file, file.size())) {}
    File file;
    Mapping mapping;
};

TEST(LostPages, AReadPastTheNewEndOfACutFileYieldsZerosAndIsFlagged) {
    test::TempDir dir;
    const std::vector<std::uint8_t> bytes = Pages(5);
    const std::string path = dir.write("image.exe", bytes);
    MappedFile m(path);
    ASSERT_TRUE(m.mapping.isMapped());
    ASSERT_EQ(::truncate(path.c_str(), kPage), 0);
    EXPECT_FALSE(m.mapping.pagesLost()) << "nothing lost until a page is read";

    EXPECT_EQ(Read(m.mapping.data() + kPage - 1), bytes[kPage - 1]) << "the last page the file still has";
    EXPECT_FALSE(m.mapping.pagesLost());
    EXPECT_EQ(Read(m.mapping.data() + kPage), 0) << "the first page it lost";
    EXPECT_TRUE(m.mapping.pagesLost());
    EXPECT_EQ(Read(m.mapping.data() + 5 * kPage - 1), 0);
    EXPECT_EQ(Read(m.mapping.data()), bytes[0]) << "pages before the cut keep their bytes";

    // A moved mapping stays guarded; an unmapped one forgets.
    Mapping moved = std::move(m.mapping);
    EXPECT_TRUE(moved.pagesLost());
    moved.unmap();
    EXPECT_FALSE(moved.pagesLost());
}

TEST(LostPages, AMappingMadeAfterwardsStartsUnflagged) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(3));
    {
        MappedFile first(path);
        ASSERT_EQ(::truncate(path.c_str(), kPage), 0);
        ASSERT_EQ(Read(first.mapping.data() + 2 * kPage), 0);
        ASSERT_TRUE(first.mapping.pagesLost());
    }
    MappedFile second(path);
    ASSERT_TRUE(second.mapping.isMapped());
    EXPECT_FALSE(second.mapping.pagesLost()) << "its slot was used before";
}

TEST(LostPagesDeathTest, AFaultOutsideKorvanesMappingsStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string path = dir.write("other.bin", Pages(3));
    {
        MappedFile guarded(path);  // installs the handler
        ASSERT_TRUE(guarded.mapping.isMapped());
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* raw = ::mmap(nullptr, 3 * kPage, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(raw, MAP_FAILED);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_DEATH(Read(static_cast<const std::uint8_t*>(raw) + 2 * kPage), "");
    ::munmap(raw, 3 * kPage);
    ::close(fd);
}

TEST(LostPagesDeathTest, ASigbusSentByKillGoesWhereItWouldHaveGoneWithoutTheGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(2));
    // No read faulted, so there is no read to run again: the handler must
    // send the signal on itself.
    EXPECT_DEATH(
        {
            MappedFile guarded(path);
            ::raise(SIGBUS);
            std::_Exit(0);
        },
        "");
    // Ignored before the guard was installed, a sent SIGBUS stays ignored.
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_IGN);
            MappedFile guarded(path);
            ::raise(SIGBUS);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    // A handler that was there before gets it, with what the kernel told.
    EXPECT_EXIT(
        {
            struct sigaction earlier {};
            earlier.sa_flags = SA_SIGINFO;
            earlier.sa_sigaction = [](int sig, siginfo_t* info, void*) {
                std::_Exit(sig == SIGBUS && info && info->si_code == SI_TKILL ? 5 : 6);
            };
            sigemptyset(&earlier.sa_mask);
            ::sigaction(SIGBUS, &earlier, nullptr);
            MappedFile guarded(path);
            ::raise(SIGBUS);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(5), "");
}

TEST(LostPagesDeathTest, SixteenMappingsAreGuardedAndASeventeenthIsNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 17; ++i) paths.push_back(dir.write("f" + std::to_string(i), Pages(2)));
    std::vector<MappedFile> open;
    open.reserve(17);
    for (const auto& path : paths) open.emplace_back(path);
    for (const auto& path : paths) ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(Read(open[15].mapping.data() + kPage), 0);
    EXPECT_TRUE(open[15].mapping.pagesLost());
    EXPECT_DEATH(Read(open[16].mapping.data() + kPage), "");
}

struct Change {
    const char* what;
    void (*make)(const std::string& path);
    bool changed;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }

class FileWatchSees : public ::testing::TestWithParam<Change> {};

TEST_P(FileWatchSees, WritesAndTruncationsButNotReadsOrAccessTimes) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(2));
    const File file = File::OpenExclusiveForReading(path);
    const FileWatch watch = FileWatch::Start(file, path);
    EXPECT_FALSE(watch.changed(file));
    GetParam().make(path);
    // Asked at once, with no event loop in between: a synchronous export asks so.
    EXPECT_EQ(watch.changed(file), GetParam().changed);
    EXPECT_EQ(watch.changed(file), GetParam().changed) << "the answer stays";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileWatchSees,
    ::testing::Values(
        Change{"nothing", [](const std::string&) {}, false},
        Change{"a read", [](const std::string& p) { (void)test::ReadFileBytes(p); }, false},
        Change{"a new access time",
               [](const std::string& p) {
                   const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
                   ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
               },
               false},
        Change{"one byte rewritten in place, same size", [](const std::string& p) { RewriteInPlace(p, 100, 0xEE); },
               true},
        Change{"the same byte written again", [](const std::string& p) { RewriteInPlace(p, 0, 1); }, true},
        Change{"cut short", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 4096), 0); }, true},
        Change{"cut to nothing", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); }, true}));

// An event loop wakes whenever the descriptor is readable; every ask must
// leave it quiet, also once the change is known.
TEST(FileWatch, EveryAskLeavesTheDescriptorQuietAlsoAfterTheChangeWasSeen) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(1));
    const File file = File::OpenExclusiveForReading(path);
    const FileWatch watch = FileWatch::Start(file, path);
    ASSERT_GE(watch.notifyDescriptor(), 0);
    const auto readable = [&] {
        pollfd p{watch.notifyDescriptor(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    RewriteInPlace(path, 0, 0xEE);
    ASSERT_TRUE(readable());
    EXPECT_TRUE(watch.changed(file));
    EXPECT_FALSE(readable());
    RewriteInPlace(path, 1, 0xEF);
    ASSERT_TRUE(readable());
    EXPECT_TRUE(watch.changed(file));
    EXPECT_FALSE(readable()) << "a write after the change was seen";
}

TEST(FileWatch, AChangeBeforeTheWatchStartsIsNotItsBusinessAndAClosedFileSeesNothing) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(1));
    const File file = File::OpenExclusiveForReading(path);
    RewriteInPlace(path, 0, 0xEE);
    FileWatch watch = FileWatch::Start(file, path);
    EXPECT_FALSE(watch.changed(file));
    EXPECT_GE(watch.notifyDescriptor(), 0);
    watch.stop();
    RewriteInPlace(path, 0, 0xEF);
    EXPECT_FALSE(watch.changed(file));
    EXPECT_EQ(watch.notifyDescriptor(), -1);
    const FileWatch none = FileWatch::Start(File(), path);
    EXPECT_FALSE(none.changed(File()));
}

}  // namespace
}  // namespace korvane::platform
