// An open file that another program writes or cuts short: the guard for the
// mapping's lost pages, and the watch (a lease, or notifications) that
// notices the change.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/file/file.h"
#include "platform/file/file_watch.h"
#include "platform/file/output_file.h"
#include "support/other_writer.h"
#include "support/pe_builder.h"

namespace korvane::platform {
namespace {

// The tests take this as the size of a memory page: after a cut at a multiple of it, the byte at
// kPage - 1 is still backed by the file and the byte at kPage is the first whose read faults.
constexpr std::size_t kPage = 4096;

std::vector<std::uint8_t> Pages(std::size_t count) {
    std::vector<std::uint8_t> bytes(count * kPage);
    // Values run from 1 to 251 and none is 0, so a zero read through a mapping can only come from
    // a page that was replaced. Since 251 does not divide 4096, pages differ too: byte 0 is 1,
    // byte 4096 is 81.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
    return bytes;
}

// Same size, new bytes, written in place as a build would.
void RewriteInPlace(const std::string& path, std::uint64_t offset, std::uint8_t value) {
    // Opened without O_TRUNC, so the size stays as it was. While another open file holds a lease,
    // this open waits until the lease is let go.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(offset)), 1);
    ::close(fd);
}

// A read the compiler must really make.
std::uint8_t Read(const std::uint8_t* p) { return *static_cast<const volatile std::uint8_t*>(p); }

// Keeps a file and its mapping together. The mapping is built from the file, so the file must be
// declared first; in the same way it is destroyed last, after the mapping is gone.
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
    // Cut from five pages to one while the mapping still spans five. The kernel raises SIGBUS only
    // when a page past the new end is touched, so the flag has to stay down here.
    ASSERT_EQ(::truncate(path.c_str(), kPage), 0);
    EXPECT_FALSE(m.mapping.pagesLost()) << "nothing lost until a page is read";

    EXPECT_EQ(Read(m.mapping.data() + kPage - 1), bytes[kPage - 1]) << "the last page the file still has";
    EXPECT_FALSE(m.mapping.pagesLost());
    EXPECT_EQ(Read(m.mapping.data() + kPage), 0) << "the first page it lost";
    EXPECT_TRUE(m.mapping.pagesLost());
    // The last byte of the mapping, in a different page from the read before: zeros must be given
    // for the whole lost range, not just for the page that faulted first.
    EXPECT_EQ(Read(m.mapping.data() + 5 * kPage - 1), 0);
    EXPECT_EQ(Read(m.mapping.data()), bytes[0]) << "pages before the cut keep their bytes";

    // A moved mapping stays guarded; an unmapped one forgets.
    Mapping moved = std::move(m.mapping);
    // The flag travels with the mapping when it is moved, and unmap() then clears it, so a reused
    // object does not report the losses of an earlier file.
    EXPECT_TRUE(moved.pagesLost());
    moved.unmap();
    EXPECT_FALSE(moved.pagesLost());
}

TEST(LostPages, AMappingMadeAfterwardsStartsUnflagged) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(3));
    {
        // The inner scope unmaps this before the second mapping is made, which frees its slot for
        // reuse. The ASSERTs make sure that the slot was really flagged; otherwise the check at
        // the end would prove nothing.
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
    // In this style the child runs the test again from its start in a fresh process, so the lines
    // before the death statement are carried out there as well, and no signal handler is left from
    // other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string path = dir.write("other.bin", Pages(3));
    {
        // Unmapped again at the end of this scope: the handler is in place, but the mapping that
        // faults below was never registered with it.
        MappedFile guarded(path);  // installs the handler
        ASSERT_TRUE(guarded.mapping.isMapped());
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Mapped by a direct call, not through Mapping, so the guard has no record of this address
    // range and must not answer its fault with zeros.
    void* raw = ::mmap(nullptr, 3 * kPage, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(raw, MAP_FAILED);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // The empty pattern accepts any output on stderr: what counts is that the process does not
    // survive the read.
    EXPECT_DEATH(Read(static_cast<const std::uint8_t*>(raw) + 2 * kPage), "");
    ::munmap(raw, 3 * kPage);
    ::close(fd);
}

// Three dispositions that SIGBUS can have before the guard: default, ignored and handled. Each
// statement runs in its own process and sets its disposition before the MappedFile, because the
// guard must find it there to pass the signal on. An exit with 0 in the first case means that the
// signal was swallowed.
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
                // The exit code tells what arrived: 5 when the earlier handler got SIGBUS with the
                // details of a raise, 6 when it was called with anything else. The 7 after the
                // raise means that it was not called at all.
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

// The guard has a fixed number of slots. A mapping beyond them still works for reading, but a
// fault in it is treated like a fault in foreign memory.
TEST(LostPagesDeathTest, SixteenMappingsAreGuardedAndASeventeenthIsNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 17; ++i) paths.push_back(dir.write("f" + std::to_string(i), Pages(2)));
    std::vector<MappedFile> open;
    // With room for all 17, no emplace_back moves a mapping that already has its slot, so the
    // slots are taken in plain order.
    open.reserve(17);
    for (const auto& path : paths) open.emplace_back(path);
    // The files are cut only after the last one is mapped; a file cut to nothing earlier would
    // have no pages to map.
    for (const auto& path : paths) ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // Index 15 is the sixteenth mapping, the last to get a slot; index 16 below is the first
    // without one.
    EXPECT_EQ(Read(open[15].mapping.data() + kPage), 0);
    EXPECT_TRUE(open[15].mapping.pagesLost());
    EXPECT_DEATH(Read(open[16].mapping.data() + kPage), "");
}

// The statement's process forks a child that signals it by the pid taken before the fork. The
// parent then sleeps up to 1000 times 10 ms, about ten seconds, and exits with 0, which the death
// test counts as a failure, so a lost signal cannot hang the run.
TEST(LostPagesDeathTest, ASigbusKillSentByAnotherProcessEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(2));
    // kill(2) from elsewhere says SI_USER, not the SI_TKILL of raise(3). The
    // process ends as it would have without the guard: by the signal, or by
    // the sanitizer's report where one handled SIGBUS before us.
    EXPECT_DEATH(
        {
            MappedFile guarded(path);
            const pid_t self = ::getpid();
            if (::fork() == 0) {
                ::kill(self, SIGBUS);
                ::_exit(0);
            }
            for (int i = 0; i < 1000; ++i) ::usleep(10000);
            std::_Exit(0);
        },
        "");
}

// ---- The watch -----------------------------------------------------------------

// The watch as the kernel gives it: with a lease, with notifications where no
// lease is granted, and with the size and time alone where neither is.
enum class Means { Lease, Notifications, StampOnly };

// Picks the set of system calls handed to FileWatch::Start. Taking away the lease, or both the
// lease and the notifications, forces the watch down to the next means on a kernel that would
// offer a better one.
const WatchCalls& CallsFor(Means means) {
    switch (means) {
    case Means::Lease:
        return KernelWatchCalls();
    case Means::Notifications:
        return test::kNoLease;
    default:
        return test::kNoLeaseNoWatch;
    }
}

// The tests compare this with what the watch really uses. Without that check a watch that fell
// back to a weaker means could pass under the name of a stronger one.
FileWatch::Means Expected(Means means) {
    switch (means) {
    case Means::Lease:
        return FileWatch::Means::Lease;
    case Means::Notifications:
        return FileWatch::Means::Notifications;
    default:
        return FileWatch::Means::StampOnly;
    }
}

// The size and time alone cannot see a rewrite within the clock tick of the open.
// Where not every writer is told of, a new change time counts: a program that
// set times may have put the modification time back over a rewrite.
enum class Seen { No, Yes, NotByTheStamp, WhereUntold };

// One thing done to the file and whether the watch must report it. The action is a plain function
// pointer, so the lambdas in the table cannot capture and get the path as their argument.
struct Change {
    const char* what;
    void (*make)(const std::string& path);
    Seen seen;
};

// GoogleTest finds these overloads by argument type and uses them to print the parameters of a
// case; without them it would dump the raw bytes of the struct.
void PrintTo(const Change& c, std::ostream* os) { *os << c.what; }
void PrintTo(Means m, std::ostream* os) {
    *os << (m == Means::Lease ? "lease" : m == Means::Notifications ? "notifications" : "stamp only");
}

void SetTimes(const std::string& p, timespec modified) {
    // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
    // time, set to the nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

timespec ModifiedAt(const std::string& p) {
    struct stat st {};
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mtim;
}

class FileWatchSees : public ::testing::TestWithParam<std::tuple<Means, Change>> {};

// The change is made by another process, as another program makes it.
TEST_P(FileWatchSees, WritesAndTruncationsButNotReadsOrAccessTimes) {
    const auto& [means, change] = GetParam();
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(2));
    const File file = File::OpenExclusiveForReading(path);
    FileWatch watch = FileWatch::Start(file, path, CallsFor(means));
    ASSERT_EQ(watch.means(), Expected(means));
    EXPECT_FALSE(watch.changed(file));
    test::OtherWriter writer([&] { change.make(path); });
    writer.waitUntilDoneOrTold(watch, file.descriptor());
    // Asked at once, with no event loop in between: a synchronous export asks so.
    if (means != Means::StampOnly || change.seen != Seen::NotByTheStamp) {
        const bool seen = change.seen == Seen::WhereUntold ? means != Means::Lease : change.seen != Seen::No;
        EXPECT_EQ(watch.changed(file), seen);
        EXPECT_EQ(watch.changed(file), seen) << "the answer stays";
    }
    watch.stop();
    EXPECT_TRUE(writer.finish()) << "the writer goes on once the watch lets go";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileWatchSees,
    ::testing::Combine(::testing::Values(Means::Lease, Means::Notifications, Means::StampOnly),
                       ::testing::Values(Change{"nothing", [](const std::string&) {}, Seen::No},
                                         Change{"a read", [](const std::string& p) { (void)test::ReadFileBytes(p); },
                                                Seen::No},
                                         Change{"a new access time",
                                                [](const std::string& p) {
                                                    const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
                                                    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
                                                },
                                                Seen::WhereUntold},
                                         Change{"one byte rewritten in place, same size",
                                                [](const std::string& p) { RewriteInPlace(p, 100, 0xEE); },
                                                Seen::NotByTheStamp},
                                         Change{"the same byte written again",
                                                [](const std::string& p) { RewriteInPlace(p, 0, 1); },
                                                Seen::NotByTheStamp},
                                         Change{"rewritten in place, size kept, the time moved on",
                                                [](const std::string& p) {
                                                    const timespec before = ModifiedAt(p);
                                                    RewriteInPlace(p, 100, 0xEE);
                                                    SetTimes(p, {before.tv_sec + 1, before.tv_nsec});
                                                },
                                                Seen::Yes},
                                         Change{"rewritten in place, size kept, the time put back",
                                                [](const std::string& p) {
                                                    const timespec before = ModifiedAt(p);
                                                    RewriteInPlace(p, 100, 0xEE);
                                                    SetTimes(p, before);
                                                },
                                                Seen::NotByTheStamp},
                                         Change{"cut short",
                                                [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 4096), 0); },
                                                Seen::Yes},
                                         Change{"cut to nothing",
                                                [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 0), 0); },
                                                Seen::Yes})));

// A writer through a shared mapping raises no notification and, once its page
// is dirty, moves no time: only a lease tells of it. One open at the start
// keeps the file out; one that comes later is told of before its open
// returns, and is not kept waiting.
TEST(FileLease, AFileMappedForWritingElsewhereIsInUseAndOneMappedLaterIsSeenFirst) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(2));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    {
        test::OtherWriter mapped([&] {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            void* p = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE(p, MAP_FAILED);
            ::close(fd);
            static_cast<volatile std::uint8_t*>(p)[0] = 0xEE;
            ASSERT_EQ(::write(ready[1], "r", 1), 1);
            ::usleep(300000);
            static_cast<volatile std::uint8_t*>(p)[1] = 0xEE;  // the page is dirty already
        });
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        const File file = File::OpenExclusiveForReading(path);
        const FileWatch watch = FileWatch::Start(file, path);
        EXPECT_TRUE(watch.inUse());
        EXPECT_EQ(watch.means(), FileWatch::Means::None);
        EXPECT_TRUE(mapped.finish());
    }
    ::close(ready[0]);
    ::close(ready[1]);

    const File file = File::OpenExclusiveForReading(path);
    FileWatch watch = FileWatch::Start(file, path);
    ASSERT_EQ(watch.means(), FileWatch::Means::Lease);
    int opened[2];
    ASSERT_EQ(::pipe(opened), 0);
    test::OtherWriter later([&] {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);  // breaks the lease
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(opened[1], "o", 1), 1);
        void* p = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(p, MAP_FAILED);
        static_cast<volatile std::uint8_t*>(p)[0] = 0xEF;
    });
    // Far below the kernel's 45 s for a lease held on; nothing asks the watch meanwhile.
    pollfd p{opened[0], POLLIN, 0};
    int polled = -1;
    do polled = ::poll(&p, 1, 10000);  // the lease's signal may come to this thread
    while (polled < 0 && errno == EINTR);
    ASSERT_EQ(polled, 1) << "the writer's open waited for the lease";
    EXPECT_TRUE(watch.changed(file)) << "known before the writer's open returned";
    EXPECT_TRUE(later.finishWithin(std::chrono::seconds(10))) << "the writer went on while the watch still ran";
    EXPECT_EQ(test::ReadFileBytes(path)[0], 0xEF);
    EXPECT_TRUE(watch.changed(file));
    watch.stop();
    ::close(opened[0]);
    ::close(opened[1]);
}

TEST(FileLease, IsLetGoWhenTheWatchStopsAndTheFileIsHeldOnlyMeanwhile) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(1));
    const std::string other = dir.write("other.exe", Pages(1));
    const File file = File::OpenExclusiveForReading(path);
    FileWatch watch = FileWatch::Start(file, path);
    ASSERT_EQ(watch.means(), FileWatch::Means::Lease);
    EXPECT_TRUE(ReadLease::HeldOn(path));
    EXPECT_FALSE(ReadLease::HeldOn(other));
    for (OutputTarget target : {OutputTarget::Chosen, OutputTarget::OwnFile})
        EXPECT_EQ(OutputFile::Create(path, target).status(),
                  (WriteStatus{WriteResult::CannotCreate, 0, Refusal::Leased}))
            << "refused as a file in use, not let in by breaking the lease";
    EXPECT_FALSE(watch.changed(file));
    watch.stop();
    EXPECT_FALSE(ReadLease::HeldOn(path));
    EXPECT_EQ(::fcntl(file.descriptor(), F_GETLEASE), F_UNLCK);
}

TEST(FileLease, SixteenFilesAreLeasedAtOnceAndASeventeenthIsWatchedInstead) {
    test::TempDir dir;
    // Neither vector reserves room, so files and watches are relocated as they grow; a watch must
    // keep its lease through that.
    std::vector<File> files;
    std::vector<FileWatch> watches;
    for (int i = 0; i < 17; ++i) {
        const std::string path = dir.write("f" + std::to_string(i), Pages(1));
        files.push_back(File::OpenExclusiveForReading(path));
        watches.push_back(FileWatch::Start(files.back(), path));
    }
    EXPECT_EQ(watches[15].means(), FileWatch::Means::Lease);
    EXPECT_EQ(watches[16].means(), FileWatch::Means::Notifications);
    // Frees one of the sixteen slots while the other watches go on. The seventeenth is not
    // promoted to the free slot; a new Start takes it.
    watches[0].stop();
    const FileWatch again = FileWatch::Start(files[0], dir.file("f0"));
    EXPECT_EQ(again.means(), FileWatch::Means::Lease) << "a slot let go is taken again";
}

// An event loop wakes whenever the descriptor is readable; every ask must
// leave it quiet, also once the change is known.
class FileWatchDescriptor : public ::testing::TestWithParam<Means> {};

TEST_P(FileWatchDescriptor, IsLeftQuietByEveryAskAlsoAfterTheChangeWasSeen) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(1));
    const File file = File::OpenExclusiveForReading(path);
    FileWatch watch = FileWatch::Start(file, path, CallsFor(GetParam()));
    ASSERT_GE(watch.notifyDescriptor(), 0);
    // The zero timeout makes poll report the present state without waiting, as an event loop would
    // find it on its next turn.
    const auto readable = [&] {
        pollfd p{watch.notifyDescriptor(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    test::OtherWriter writer([&] { RewriteInPlace(path, 0, 0xEE); });
    writer.waitUntilDoneOrTold(watch, file.descriptor());
    // Checked before asking: the change must be able to wake an event loop by itself. The ask that
    // follows has to drain the descriptor, or the loop would spin.
    ASSERT_TRUE(readable());
    EXPECT_TRUE(watch.changed(file));
    EXPECT_FALSE(readable());
    // Under a lease this write would wait for the very lease that this thread still holds, so only
    // the notifications get a second change.
    if (GetParam() == Means::Notifications) {
        RewriteInPlace(path, 1, 0xEF);
        ASSERT_TRUE(readable());
        EXPECT_TRUE(watch.changed(file));
        EXPECT_FALSE(readable()) << "a write after the change was seen";
    }
    watch.stop();
    EXPECT_TRUE(writer.finish());
}

INSTANTIATE_TEST_SUITE_P(Means, FileWatchDescriptor, ::testing::Values(Means::Lease, Means::Notifications));

TEST(FileWatch, AChangeBeforeTheWatchStartsIsNotItsBusinessAndAClosedFileSeesNothing) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(1));
    const File file = File::OpenExclusiveForReading(path);
    // Lands after the open but before Start, so the state compared against has to be the one found
    // at Start, not at the open.
    RewriteInPlace(path, 0, 0xEE);
    FileWatch watch = FileWatch::Start(file, path);
    EXPECT_FALSE(watch.changed(file));
    EXPECT_GE(watch.notifyDescriptor(), 0);
    watch.stop();
    // Does not block, as stop() has let any lease go. A stopped watch answers no for whatever
    // happens afterwards and has no descriptor to poll.
    RewriteInPlace(path, 0, 0xEF);
    EXPECT_FALSE(watch.changed(file));
    EXPECT_EQ(watch.notifyDescriptor(), -1);
    const FileWatch none = FileWatch::Start(File(), path);
    EXPECT_FALSE(none.changed(File()));
}

int InotifyInstances() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Each descriptor is a link in /proc, and an inotify instance shows this fixed target. The
        // overload with an error code gives an empty path for a descriptor that has gone
        // meanwhile, which adds 0 instead of throwing.
        n += std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify";
    }
    return n;
}

// Closing an instance costs a kernel grace period: watches share one, kept
// for the life of the process.
TEST(FileWatch, WatchesShareTheProcesssOneInstanceAndAFileWatchedTwiceKeepsItsNotifications) {
    test::TempDir dir;
    const std::string a = dir.write("a.exe", Pages(1));
    const std::string b = dir.write("b.exe", Pages(1));
    const File fileA = File::OpenExclusiveForReading(a);
    const File fileB = File::OpenExclusiveForReading(b);
    FileWatch first = FileWatch::Start(fileA, a, test::kNoLease);
    FileWatch second = FileWatch::Start(fileB, b, test::kNoLease);
    // Within one instance the kernel gives a file a single watch descriptor, however often it is
    // added. Both watches of this file therefore share it, and stopping one must not remove it
    // from under the other.
    FileWatch sameFile = FileWatch::Start(fileA, a, test::kNoLease);
    ASSERT_EQ(first.means(), FileWatch::Means::Notifications);
    const int instance = first.notifyDescriptor();
    EXPECT_EQ(second.notifyDescriptor(), instance);
    EXPECT_EQ(InotifyInstances(), 1);

    first.stop();
    RewriteInPlace(a, 0, 0xEE);
    EXPECT_TRUE(sameFile.changed(fileA)) << "the other watch of the file still sees it";
    // The event for the first file came through the descriptor that both files share, so it must
    // be credited by file and not to whoever reads it.
    EXPECT_FALSE(second.changed(fileB));
    second.stop();
    sameFile.stop();
    EXPECT_EQ(InotifyInstances(), 1) << "kept once the last watch stops";
    const FileWatch again = FileWatch::Start(fileB, b, test::kNoLease);
    EXPECT_EQ(again.notifyDescriptor(), instance);
    // Whatever the earlier watches left queued on the shared descriptor must not count for a watch
    // started later on the same file.
    EXPECT_FALSE(again.changed(fileB)) << "a notification for a stopped watch is nobody's";
}

// Instances exhausted, as when the user's limit is reached: a fresh process
// with no descriptor left to make one. A lease needs none; without one the
// size and time are all that is left.
TEST(FileWatchDeathTest, WithoutAnInstanceToBeHadALeaseStillSeesARewriteThatPutsTheTimeBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Pages(1));
    const std::string leased = dir.write("leased.exe", Pages(1));
    EXPECT_EXIT(
        {
            (void)ReadLease::NotifyDescriptor();  // the lease's own pipe, made while there is room
            const File leasedFile = File::OpenExclusiveForReading(leased);
            const File file = File::OpenExclusiveForReading(path);
            for (int fd = 0; fd < file.descriptor(); ++fd)
                if (::fcntl(fd, F_GETFD) < 0) (void)::open("/dev/null", O_RDONLY);
            rlimit limit{};
            (void)::getrlimit(RLIMIT_NOFILE, &limit);
            const rlimit room = limit;
            limit.rlim_cur = static_cast<rlim_t>(file.descriptor() + 1);
            (void)::setrlimit(RLIMIT_NOFILE, &limit);
            if (::inotify_init1(IN_CLOEXEC) >= 0 || errno != EMFILE) std::_Exit(2);
            const FileWatch watch = FileWatch::Start(file, path, test::kNoLease);
            if (watch.means() != FileWatch::Means::StampOnly || watch.notifyDescriptor() != -1) std::_Exit(3);
            if (watch.changed(file)) std::_Exit(4);
            if (::truncate(path.c_str(), 0) != 0) std::_Exit(5);
            if (!watch.changed(file)) std::_Exit(6);

            FileWatch lease = FileWatch::Start(leasedFile, leased);
            if (lease.means() != FileWatch::Means::Lease) std::_Exit(7);
            test::OtherWriter writer([&] {
                (void)::setrlimit(RLIMIT_NOFILE, &room);  // the other program has descriptors to spare
                const timespec before = ModifiedAt(leased);
                RewriteInPlace(leased, 100, 0xEE);
                SetTimes(leased, before);
            });
            writer.waitUntilDoneOrTold(lease, leasedFile.descriptor());
            const bool seen = lease.changed(leasedFile);
            lease.stop();
            std::_Exit(seen && writer.finish() ? 0 : 8);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane::platform
