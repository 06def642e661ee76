// Files whose writers the kernel does not all tell of: no lease where the file
// system refuses leases (ramfs here) or the file is another user's, and a lease
// that covers only the overlay's writers where the file beneath it is written.
// The user is told once, at the open, and an export holds what it writes to
// the file's stamp and, for Dump Section, to the section's bytes as checked
// before the dialog: a changed section is never reported as saved.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/image_file.h"
#include "support/export_session.h"
#include "support/unprivileged.h"

namespace korvane {
namespace {

using platform::FileWatch;
using test::Bytes;
using test::kIoError;
using test::kSaved;
using test::Messages;
using test::SectionExportTest;
using test::ShownMessage;
using test::SplitDone;

const ShownMessage kUntold{kWritersUntold, ""};

// A file system mounted for the test, gone with it.
class Mounted {
public:
    Mounted(const std::string& at, const char* type) : at_(at) {
        std::filesystem::create_directories(at);
        mounted_ = ::mount(type, at.c_str(), type, MS_NOSUID | MS_NODEV, nullptr) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~Mounted() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string at_, why_;
    bool mounted_ = false;
};

// Byte `offset` of `path` made `value` by a write in place, the file's
// modification time put back as it was.
void RewriteKeepingTheTime(const std::string& path, off_t offset, std::uint8_t value) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
    ::close(fd);
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class UntoldWriters : public SectionExportTest {
protected:
    // Opens `path`, holding `bytes`, as the user does.
    void openAt(const std::string& path, const Bytes& bytes) {
        imageBytes = bytes;
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        openFile(path);
        ASSERT_TRUE(image.imageOpen);
    }
    const Bytes bytes = test::Patterned(test::ThreeSections(), 0xA00);
};

TEST_F(UntoldWriters, AFileSystemWithoutLeasesIsWatchedAndTheUserToldOnce) {
    Mounted ram(dir.file("ram"), "ramfs");
    if (!ram.ok()) GTEST_SKIP() << "no ramfs could be mounted: " << ram.why();
    openAt(dir.file("ram/a.exe"), bytes);
    EXPECT_EQ(image.fileWatch.means(), FileWatch::Means::Notifications);
    EXPECT_FALSE(image.fileWatch.toldOfEveryWriter());
    openAt(dir.file("ram/b.exe"), bytes);
    EXPECT_EQ(dialogs.messages, Messages{kUntold}) << "once, not at every open";

    // A file with a lease says nothing.
    dialogs.messages.clear();
    image.toldUntold = false;
    openAt(dir.file("leased.exe"), bytes);
    EXPECT_TRUE(image.fileWatch.toldOfEveryWriter());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(UntoldWriters, AFileOfAnotherUserGetsNoLeaseAndTheUserIsTold) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.write("root.exe", bytes);  // root's, readable by all
    {
        test::AsUnprivilegedUser user;
        if (!user.bound()) GTEST_SKIP() << "root could not give up its rights";
        openFile(path);
    }
    ASSERT_TRUE(image.imageOpen);
    EXPECT_EQ(image.fileWatch.means(), FileWatch::Means::Notifications);
    EXPECT_EQ(dialogs.messages, Messages{kUntold});
}

// The writer nothing tells of: a program that dirtied a shared writable
// mapping before the open writes through it again, raising no notification
// and moving no time. Only the bytes show it.
TEST_F(UntoldWriters, ASectionRewrittenThroughADirtyMappingDuringTheSaveDialogIsNeverSaved) {
    Mounted ram(dir.file("ram"), "ramfs");
    const std::string path = ram.ok() ? dir.file("ram/image.exe") : dir.file("image.exe");
    if (!ram.ok()) image.watchCalls = &test::kNoLease;  // no lease all the same
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    volatile std::uint8_t* shared = nullptr;
    test::TwoStepWriter writer(
        [&] {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            void* m = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE(m, MAP_FAILED);
            shared = static_cast<volatile std::uint8_t*>(m);
            shared[0x410] = bytes[0x410];  // the page is dirty from here on
        },
        [&] { shared[0x420] = static_cast<std::uint8_t>(bytes[0x420] ^ 0xFF); });
    ASSERT_TRUE(writer.firstDone());
    openAt(path, bytes);
    EXPECT_FALSE(image.fileWatch.toldOfEveryWriter());
    dialogs.messages.clear();
    dialogs.onFileDialog = [&] { EXPECT_TRUE(writer.goOnAndFinish()); };
    dump(0, dir.file("text.bin"), 4);
    ASSERT_EQ(dialogs.messages, Messages{kIoError}) << "never File saved";
    EXPECT_EQ(dialogs.messages[0].detail,
              dir.file("text.bin") + ": the image changed on disk, so its bytes are not the ones shown");
    EXPECT_TRUE(BytesChangedSinceOpen(image)) << "and the image is known changed from then on";
}

TEST_F(UntoldWriters, AnUnchangedSectionIsSavedWhereNoLeaseIsHad) {
    Mounted ram(dir.file("ram"), "ramfs");
    if (!ram.ok()) GTEST_SKIP() << "no ramfs could be mounted: " << ram.why();
    openAt(dir.file("ram/image.exe"), bytes);
    dialogs.messages.clear();
    dump(2, dir.file("data.bin"), 4);
    EXPECT_EQ(dialogs.messages, Messages{kSaved});
    EXPECT_EQ(test::ReadFileBytes(dir.file("data.bin")), test::Slice(bytes, 0x800, 0x200));
    exporter.splitFileInSections();
    EXPECT_EQ(dialogs.messages, (Messages{kSaved, SplitDone(4)}));
}

// An overlay mount: the lease on its file hears of writers through the overlay
// only. The file beneath, rewritten with its time put back, moves the change
// time the overlay shows.
class OverlayImage : public UntoldWriters {
protected:
    void SetUp() override {
        for (const char* d : {"lower", "upper", "work", "merged"}) std::filesystem::create_directory(dir.file(d));
        const std::string options =
            "lowerdir=" + dir.file("lower") + ",upperdir=" + dir.file("upper") + ",workdir=" + dir.file("work");
        if (::mount("overlay", dir.file("merged").c_str(), "overlay", 0, options.c_str()) != 0)
            GTEST_SKIP() << "no overlay could be mounted: " << std::strerror(errno);
        mounted_ = true;
        dir.write("lower/image.exe", bytes);
        openFile(dir.file("merged/image.exe"));
        ASSERT_TRUE(image.imageOpen);
    }
    void TearDown() override {
        ReleaseImage(image);
        if (mounted_) ::umount2(dir.file("merged").c_str(), MNT_DETACH);
    }
    bool mounted_ = false;
};

TEST_F(OverlayImage, IsLeasedButTheUserIsToldThatNotEveryWriterIs) {
    EXPECT_EQ(image.fileWatch.means(), FileWatch::Means::Lease);
    EXPECT_FALSE(image.fileWatch.toldOfEveryWriter());
    EXPECT_EQ(dialogs.messages, Messages{kUntold});
}

TEST_F(OverlayImage, ASectionRewrittenBeneathDuringTheSaveDialogIsNeverSaved) {
    dialogs.messages.clear();
    const std::string lower = dir.file("lower/image.exe");
    dialogs.onFileDialog = [&] {
        test::OtherWriter beneath([&] { RewriteKeepingTheTime(lower, 0x410, 0xEE); });
        EXPECT_TRUE(beneath.finishWithin(std::chrono::seconds(10)));
    };
    dump(0, dir.file("text.bin"), 4);
    EXPECT_EQ(dialogs.messages, Messages{kIoError}) << "never File saved";
    EXPECT_TRUE(BytesChangedSinceOpen(image));
}

TEST_F(OverlayImage, ASplitStopsAtTheFirstFileAfterTheFileBeneathWasRewritten) {
    dialogs.messages.clear();
    test::ScriptedProgress progress;
    exporting::SectionExport tracked{image, dialog, dialogs, &progress};
    const std::string lower = dir.file("lower/image.exe");
    progress.onAdvance = [&](std::uint32_t done) {
        if (done != 2) return;
        test::OtherWriter beneath([&] { RewriteKeepingTheTime(lower, 0x610, 0xEE); });
        EXPECT_TRUE(beneath.finishWithin(std::chrono::seconds(10)));
    };
    tracked.splitFileInSections();
    EXPECT_EQ(progress.advanced, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(test::FileExists(dir.file("merged/section2.bin")));
    EXPECT_EQ(dialogs.messages, (Messages{kIoError, SplitDone(2)}));
}

}  // namespace
}  // namespace korvane
