#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/file/file.h"
#include "platform/file/output_file.h"
#include "support/pe_builder.h"
#include "support/unprivileged.h"

namespace korvane::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

WriteStatus WriteAll(const std::string& path, OutputTarget target, const Bytes& bytes = kBytes,
                     WriteCall call = nullptr) {
    OutputFile file = OutputFile::Create(path, target, call);
    file.write(bytes.data(), bytes.size());
    return file.close();
}

TEST(OutputFile, ReplacesAFileWithExactlyTheBytes) {
    test::TempDir dir;
    const std::string path = dir.write("out.bin", Bytes(100, 9));
    for (OutputTarget target : {OutputTarget::Chosen, OutputTarget::OwnFile}) {
        EXPECT_TRUE(WriteAll(path, target).ok());
        EXPECT_EQ(test::ReadFileBytes(path), kBytes);
    }
    EXPECT_TRUE(WriteAll(dir.file("new.bin"), OutputTarget::OwnFile).ok());
    EXPECT_EQ(test::ReadFileBytes(dir.file("new.bin")), kBytes);
}

TEST(OutputFile, ReportsWhatCannotBeWrittenAndNeverHangs) {
    test::TempDir dir;
    for (OutputTarget target : {OutputTarget::Chosen, OutputTarget::OwnFile}) {
        EXPECT_EQ(WriteAll(dir.path(), target), (WriteStatus{WriteResult::CannotCreate, EISDIR})) << "a folder";
        EXPECT_EQ(WriteAll(dir.file("no/such/folder"), target), (WriteStatus{WriteResult::CannotCreate, ENOENT}));
    }
    EXPECT_EQ(WriteAll("/dev/full", OutputTarget::Chosen), (WriteStatus{WriteResult::WriteFailed, ENOSPC}));
}

// A FIFO never gets bytes and never stalls the program: without a reader the
// open itself fails, with one the FIFO is refused before anything is written.
TEST(OutputFile, RefusesAFifoWithOrWithoutAReader) {
    test::TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (OutputTarget target : {OutputTarget::Chosen, OutputTarget::OwnFile}) {
        EXPECT_EQ(WriteAll(fifo, target), (WriteStatus{WriteResult::CannotCreate, ENXIO})) << "no reader";
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(WriteAll(fifo, target), (WriteStatus{WriteResult::CannotCreate, 0, Refusal::NotAFile})) << "a reader";
        char got = 0;
        EXPECT_LE(::read(reader, &got, 1), 0) << "the reader got nothing";
        ::close(reader);
    }
}

TEST(OutputFile, RefusesAFileHeldOpenExclusivelyAndLeavesItWhole) {
    test::TempDir dir;
    const std::string path = dir.write("image.exe", Bytes(64, 7));
    const File held = File::OpenExclusiveForReading(path);
    ASSERT_TRUE(held.isOpen());
    EXPECT_EQ(WriteAll(path, OutputTarget::Chosen).result, WriteResult::CannotCreate);
    EXPECT_EQ(test::ReadFileBytes(path), Bytes(64, 7));
}

// ---- Writes that take only part of what they were given ---------------------

// Stand-ins for write(2): the file gets what they say they wrote.
ssize_t HalfEachTime(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size > 1 ? size / 2 : size);
}
ssize_t OneByteEachTime(int fd, const void* data, std::size_t) { return ::write(fd, data, 1); }
ssize_t PartThenFull(int fd, const void* data, std::size_t size) {
    if (size < kBytes.size()) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, 4);
}
ssize_t NothingWritten(int, const void*, std::size_t) { return 0; }

struct ShortWriteCase {
    const char* what;
    WriteCall call;
    WriteStatus status;
    std::size_t onDisk;
};

void PrintTo(const ShortWriteCase& c, std::ostream* os) { *os << c.what; }

class ShortWrites : public ::testing::TestWithParam<ShortWriteCase> {};

TEST_P(ShortWrites, GoOnUntilEveryByteIsWrittenAndFailOnlyWhenTheSystemSays) {
    test::TempDir dir;
    const std::string path = dir.file("out.bin");
    EXPECT_EQ(WriteAll(path, OutputTarget::OwnFile, kBytes, GetParam().call), GetParam().status);
    EXPECT_EQ(test::ReadFileBytes(path), Bytes(kBytes.begin(), kBytes.begin() + GetParam().onDisk));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ShortWrites,
    ::testing::Values(ShortWriteCase{"half of what is left each time", HalfEachTime, {}, 11},
                      ShortWriteCase{"one byte each time", OneByteEachTime, {}, 11},
                      ShortWriteCase{
                          "part of the block, then no space", PartThenFull, {WriteResult::WriteFailed, ENOSPC}, 4},
                      ShortWriteCase{"nothing and no error", NothingWritten, {WriteResult::WriteFailed, 0}, 0}));

// ---- Which files a name may stand for ------------------------------------------

TEST(OutputFile, AFileOfItsOwnIsNeverWrittenThroughALinkNorIntoAFileWithOtherNames) {
    test::TempDir dir;
    const std::string target = dir.write("target", Bytes(64, 7));
    ASSERT_EQ(::symlink("target", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("absent", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::link(target.c_str(), dir.file("second name").c_str()), 0);

    for (const char* name : {"link", "dangling", "second name"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WriteAll(dir.file(name), OutputTarget::OwnFile).result, WriteResult::CannotCreate);
        EXPECT_EQ(test::ReadFileBytes(target), Bytes(64, 7)) << "not even emptied";
    }
    EXPECT_FALSE(test::FileExists(dir.file("absent")));

    // A name the user chose is written as it stands, link or not.
    EXPECT_TRUE(WriteAll(dir.file("link"), OutputTarget::Chosen).ok());
    EXPECT_EQ(test::ReadFileBytes(target), kBytes);
    EXPECT_TRUE(WriteAll(dir.file("second name"), OutputTarget::Chosen, Bytes(3, 1)).ok());
    EXPECT_EQ(test::ReadFileBytes(target), Bytes(3, 1));
    EXPECT_TRUE(WriteAll(dir.file("dangling"), OutputTarget::Chosen).ok());
    EXPECT_EQ(test::ReadFileBytes(dir.file("absent")), kBytes);
}

TEST(OutputFile, AFileOfItsOwnIsNeverADevice) {
    test::TempDir dir;
    const std::string node = dir.file("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "making a device node needs root";
    EXPECT_EQ(WriteAll(node, OutputTarget::OwnFile), (WriteStatus{WriteResult::CannotCreate, 0, Refusal::NotOwnFile}));
    EXPECT_TRUE(WriteAll(node, OutputTarget::Chosen).ok()) << "the user may choose one";
}

TEST(OutputFile, DiscardRemovesTheFileItWroteAndNothingElse) {
    test::TempDir dir;
    OutputFile made = OutputFile::Create(dir.file("made"), OutputTarget::Chosen);
    ASSERT_TRUE(made.write(kBytes.data(), kBytes.size()));
    made.discard();
    EXPECT_FALSE(test::FileExists(dir.file("made")));

    // Through a chosen link: the file written is the one that goes.
    dir.write("target", Bytes(64, 7));
    ASSERT_EQ(::symlink("target", dir.file("link").c_str()), 0);
    OutputFile linked = OutputFile::Create(dir.file("link"), OutputTarget::Chosen);
    ASSERT_TRUE(linked.write(kBytes.data(), kBytes.size()));
    linked.discard();
    EXPECT_FALSE(test::FileExists(dir.file("target")));

    // A name that was given to another file meanwhile keeps that file.
    OutputFile moved = OutputFile::Create(dir.file("moved"), OutputTarget::Chosen);
    ASSERT_TRUE(moved.isOpen());
    ASSERT_EQ(::rename(dir.file("moved").c_str(), dir.file("elsewhere").c_str()), 0);
    dir.write("moved", Bytes(5, 5));
    moved.discard();
    EXPECT_EQ(test::ReadFileBytes(dir.file("moved")), Bytes(5, 5));
    EXPECT_TRUE(test::FileExists(dir.file("elsewhere")));
}

TEST(OutputFile, DiscardNeverRemovesADevice) {
    test::TempDir dir;
    const std::string node = dir.file("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "making a device node needs root";
    OutputFile device = OutputFile::Create(node, OutputTarget::Chosen);
    ASSERT_TRUE(device.isOpen());
    device.discard();
    struct stat st {};
    EXPECT_EQ(::lstat(node.c_str(), &st), 0);
}

// ---- Failures that every further file would meet -----------------------------

struct FolderCase {
    const char* what;
    WriteStatus status;
    bool folderThere;
    bool everyFile;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class FailsEveryFile : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FailsEveryFile, OnlyForTheFileSystemOrTheFolderItself) {
    test::TempDir dir;
    const std::string folder = GetParam().folderThere ? dir.path() + "/" : dir.file("gone/");
    EXPECT_EQ(FailsEveryFileIn(Folder::Open(folder), GetParam().status), GetParam().everyFile);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailsEveryFile,
    ::testing::Values(
        FolderCase{"no space", {WriteResult::WriteFailed, ENOSPC}, true, true},
        FolderCase{"no space for a new file", {WriteResult::CannotCreate, ENOSPC}, true, true},
        FolderCase{"no quota", {WriteResult::WriteFailed, EDQUOT}, true, true},
        FolderCase{"a read-only file system", {WriteResult::CannotCreate, EROFS}, true, true},
        FolderCase{"a missing folder", {WriteResult::CannotCreate, ENOENT}, false, true},
        FolderCase{"no access, the folder missing", {WriteResult::CannotCreate, EACCES}, false, true},
        FolderCase{"no access to a file of a writable folder", {WriteResult::CannotCreate, EACCES}, true, false},
        FolderCase{"an immutable file in a writable folder", {WriteResult::CannotCreate, EPERM}, true, false},
        FolderCase{"a folder under the name", {WriteResult::CannotCreate, EISDIR}, true, false},
        FolderCase{"a link refused", {WriteResult::CannotCreate, ELOOP}, true, false},
        FolderCase{"a file too large", {WriteResult::WriteFailed, EFBIG}, true, false},
        FolderCase{"a device error", {WriteResult::WriteFailed, EIO}, true, false},
        FolderCase{"refused by Korvane", {WriteResult::CannotCreate, 0}, true, false}));

TEST(FailsEveryFileIn, AFolderThatTakesNoNewFilesButOnlyThat) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string closed = dir.file("closed"), open = dir.file("open");
    ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chown(open.c_str(), test::AsUnprivilegedUser::User(), static_cast<gid_t>(-1)), 0);
    test::AsUnprivilegedUser user;
    if (!user.bound()) GTEST_SKIP() << "root could not give up its rights";
    EXPECT_TRUE(FailsEveryFileIn(Folder::Open(closed), {WriteResult::CannotCreate, EACCES}));
    EXPECT_FALSE(FailsEveryFileIn(Folder::Open(open), {WriteResult::CannotCreate, EACCES}));
}

}  // namespace
}  // namespace korvane::platform
