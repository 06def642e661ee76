#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/image_file.h"
#include "pe/number_text.h"
#include "support/image_session.h"
#include "support/other_writer.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::PeBuilder;
using Calls = std::vector<std::string>;

const Calls kFills{"setFileInfo", "fillSectionList", "fillPeInfoPage", "fillImportTree"};
const Calls kCloseOrder{"clearPeInfoPage", "clearImportDescriptor", "clearMainWindowFields",
                        "resetConverter",  "clearImportTree",       "clearSectionList"};

// The first list is taken by value, so appending to it leaves constants such as kCloseOrder as
// they were.
Calls Concat(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ImageFile : public ::testing::Test, public test::ImageSession {
protected:
    void open(const std::string& path, int filter = 1) { openFile(path, filter); }
    bool lockedByUs(const std::string& path) { return !platform::File::OpenExclusiveForReading(path).isOpen(); }
};

TEST_F(ImageFile, OpeningAValidImageShowsItsFileAndFillsTheViewsInOrder) {
    const std::string path = dir.write("app.exe", PeBuilder().fileSize(4096).build());
    open(path);
    EXPECT_TRUE(image.imageOpen);
    EXPECT_EQ(views.calls, kFills);
    EXPECT_EQ(views.path, path);
    // 4096 is 0x1000, padded to eight hex digits.
    EXPECT_EQ(views.sizeText, "00001000");
    EXPECT_EQ(image.imagePath, path);
    EXPECT_EQ(image.viewBase.size(), 4096u);
    EXPECT_EQ(image.viewBase.data()[0], 'M');
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(lockedByUs(path)) << "a second open of the loaded file must fail";
}

TEST_F(ImageFile, TheOpenDialogIsAskedWithItsTitleFiltersAndLastPath) {
    const std::string path = dir.write("a.dll", PeBuilder().build());
    open(path, 2);
    // The cancelled dialog still leaves a request in the record, so the second request shows what
    // the first open handed on: its path and filter 2.
    dialogs.cancel();
    OpenImage(ctx);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    const auto& first = dialogs.requests[0];
    EXPECT_FALSE(first.save);
    EXPECT_TRUE(first.fileMustExist);
    EXPECT_EQ(first.title, "Choose a phile to be analized");
    ASSERT_EQ(first.filters.size(), 4u);
    EXPECT_EQ(first.filters[0], std::make_pair(std::string("Exe Files (*.exe)"), std::string("*.exe")));
    EXPECT_EQ(first.filters[3], std::make_pair(std::string("All Files (*.*)"), std::string("*.*")));
    EXPECT_EQ(first.filterIndex, 1);
    EXPECT_EQ(first.initialPath, "");
    EXPECT_EQ(dialogs.requests[1].initialPath, path);
    EXPECT_EQ(dialogs.requests[1].filterIndex, 2);
    EXPECT_EQ(dialog.flags, 0x00281804u);
}

TEST_F(ImageFile, CancellingKeepsTheOpenImage) {
    open(dir.write("a.exe", PeBuilder().build()));
    // Dropping the calls of the first open leaves only what the cancelled dialog causes. An empty
    // list then proves that nothing is closed before the user has chosen a file.
    views.calls.clear();
    dialogs.cancel();
    OpenImage(ctx);
    EXPECT_TRUE(image.imageOpen);
    EXPECT_TRUE(views.calls.empty());
}

TEST_F(ImageFile, AFileThatCannotBeOpenedClosesTheOldImageFirst) {
    open(dir.write("a.exe", PeBuilder().build()));
    views.calls.clear();
    // Runs while the message is being shown. Checking after open() returned could not tell whether
    // the close came before or after the message.
    dialogs.onMessage = [&](const std::string&) {
        EXPECT_FALSE(image.imageOpen);
        EXPECT_EQ(views.calls, kCloseOrder) << "views are empty before the message shows";
    };
    open(dir.file("missing.exe"));
    EXPECT_EQ(dialogs.messages, (std::vector<test::ShownMessage>{{"Could not open file!", ""}}));
    EXPECT_FALSE(image.imageOpen);
}

// The open image holds its file exclusively, so trying the new open before the close would fail on
// the program's own lock.
TEST_F(ImageFile, ReopeningTheLoadedFileWorksBecauseItIsClosedFirst) {
    const std::string path = dir.write("a.exe", PeBuilder().build());
    open(path);
    views.calls.clear();
    open(path);
    EXPECT_TRUE(image.imageOpen);
    EXPECT_EQ(views.calls, Concat(kCloseOrder, kFills));
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ImageFile, AFileLockedByAnotherOpenCannotBeOpened) {
    const std::string path = dir.write("a.exe", PeBuilder().build());
    const platform::File other = platform::File::OpenExclusiveForReading(path);
    ASSERT_TRUE(other.isOpen());
    open(path);
    EXPECT_EQ(dialogs.messages.at(0).text, "Could not open file!");
    EXPECT_EQ(dialogs.messages.at(0).detail, "locked by another program that has it open") << "the reason beneath";
    EXPECT_FALSE(image.imageOpen);
}

// A writer through a shared mapping leaves no trace a watch could see: the
// file is in use as long as any process has it mapped or open for writing.
TEST_F(ImageFile, AFileMappedForWritingByAnotherProcessCannotBeOpened) {
    const std::string path = dir.write("a.exe", PeBuilder().build());
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    {
        test::OtherWriter mapped([&] {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ASSERT_NE(p, MAP_FAILED);
            ::close(fd);
            static_cast<volatile std::uint8_t*>(p)[0x10] = 0xEE;
            char c = 0;
            ASSERT_EQ(::write(ready[1], "r", 1), 1);
            ASSERT_EQ(::read(done[0], &c, 1), 1);
            static_cast<volatile std::uint8_t*>(p)[0x11] = 0xEE;  // a page already dirty: no trace
        });
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        open(path);
        EXPECT_EQ(dialogs.messages, (std::vector<test::ShownMessage>{{"Could not open file!", ""}}));
        EXPECT_EQ(dialogs.messages.at(0).detail, "open or mapped for writing by another program")
            << "the known reason beneath";
        EXPECT_FALSE(image.imageOpen);
        EXPECT_FALSE(image.fileHandle.isOpen());
        EXPECT_FALSE(lockedByUs(path));
        ASSERT_EQ(::write(done[1], "d", 1), 1);
        EXPECT_TRUE(mapped.finish());
    }
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    dialogs.messages.clear();
    open(path);
    EXPECT_TRUE(image.imageOpen) << "no longer in use once the mapping is gone";
    EXPECT_TRUE(dialogs.messages.empty());
}

// Only a regular file whose reads keep to its stated size is an image: the
// viewer says "Could not open file!" with the detail beneath, as korvane-dump prints it.
struct NotAnImageFile {
    const char* what;
    std::string path;
    std::string detail;  // "" for a file that is opened and judged as any other
};

void ExpectRefusedAsNoFile(test::ImageSession& s, const NotAnImageFile& c) {
    SCOPED_TRACE(c.what);
    s.dialogs.messages.clear();
    s.openFile(c.path);
    const LoadResult r = LoadImage(s.image, c.path);
    ASSERT_FALSE(r);
    if (c.detail.empty()) {
        EXPECT_EQ(r.error->kind, pe::OpenErrorKind::TooShort) << r.error->detail;
        EXPECT_EQ(s.dialogs.messages, (std::vector<test::ShownMessage>{{"Not a valid PE file!", ""}}));
    } else {
        EXPECT_EQ(r.error->kind, pe::OpenErrorKind::CannotOpen);
        EXPECT_EQ(r.error->detail, c.detail);
        EXPECT_EQ(s.dialogs.messages, (std::vector<test::ShownMessage>{{"Could not open file!", ""}}));
        EXPECT_EQ(s.dialogs.messages.at(0).detail, c.detail) << "the viewer says it too";
    }
    EXPECT_FALSE(s.image.imageOpen);
    EXPECT_FALSE(s.image.fileHandle.isOpen());
}

std::string FirstBlockDevice() {
    // Which of these nodes exist, and which may be read, differs between machines, so the first
    // one that opens and proves to be a block device is taken.
    for (const char* name : {"/dev/loop0", "/dev/loop1", "/dev/vda", "/dev/sda", "/dev/nvme0n1", "/dev/zram0"}) {
        struct stat st {};
        // O_NONBLOCK keeps the open from waiting on a device. A node that is absent or not
        // readable by this user is passed over.
        const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Asks about the opened descriptor rather than the name, so the answer belongs to what was
        // really opened.
        const bool block = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode);
        ::close(fd);
        if (block) return name;
    }
    // An empty name tells the caller to leave the block device case out.
    return {};
}

TEST_F(ImageFile, WhatIsNoRegularFileOrDoesNotReadAsLongAsItSaysIsRefusedAsNoFile) {
    std::vector<NotAnImageFile> cases = {
        // A /proc file states no size and reads on; a sysfs file states a page and reads a line.
        {"a /proc file", "/proc/self/status", "its stated size (0 bytes) is not what reading it gives"},
        {"an empty regular file: its size is what it reads", dir.write("empty.exe", {}), ""},
        {"one byte", dir.write("one.exe", {'M'}), ""},
    };
    struct stat st {};
    if (::stat("/sys/kernel/profiling", &st) == 0 && st.st_size == 4096)
        cases.push_back(
            {"a sysfs file", "/sys/kernel/profiling", "its stated size (4096 bytes) is not what reading it gives"});
    if (const std::string device = FirstBlockDevice(); !device.empty())
        cases.push_back({"a block device", device, "not a regular file (a block device)"});
    cases.push_back({"a character device", "/dev/null", "not a regular file (a character device)"});
    for (const auto& c : cases) ExpectRefusedAsNoFile(*this, c);
}

// A FIFO must never stall the open, whether a writer holds it open or not.
TEST(ImageFileDeathTest, AFifoIsRefusedAsNoFileWithAndWithoutAWriterAndNeverWaitedFor) {
    // In this style the child process runs the test binary afresh instead of going on from a plain
    // fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The work is done in a child so that a hang cannot stall the whole run: after 20 seconds the
    // alarm kills it by signal, which is not an exit with code 0. The child leaves through _Exit,
    // so failed expectations must be turned into an exit code: 1 for those, 2 when the FIFO cannot
    // be made, 3 when the writer cannot be opened.
    EXPECT_EXIT(
        {
            ::alarm(20);
            test::ImageSession s;
            const std::string fifo = s.dir.file("pipe.exe");
            if (::mkfifo(fifo.c_str(), 0600) != 0) std::_Exit(2);
            ExpectRefusedAsNoFile(s, {"a FIFO with no writer", fifo, "not a regular file (a FIFO)"});
            const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // both ends: a writer that writes nothing
            if (writer < 0) std::_Exit(3);
            ExpectRefusedAsNoFile(s, {"a FIFO with a writer", fifo, "not a regular file (a FIFO)"});
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageFile, AFileThatCannotBeWatchedIsOpenedAndTheUserToldOnceThatChangesGoUnseen) {
    // Has to be set before the open, since the watch is set up during it. With these calls the
    // watch is left with StampOnly.
    image.watchCalls = &test::kNoLeaseNoWatch;
    const std::string path = dir.write("a.exe", PeBuilder().build());
    Calls atMessage;
    // Copies the calls recorded so far, to show afterwards that the views were filled by the time
    // the message came up.
    dialogs.onMessage = [&](const std::string&) { atMessage = views.calls; };
    open(path);
    EXPECT_TRUE(image.imageOpen);
    EXPECT_EQ(image.fileWatch.means(), platform::FileWatch::Means::StampOnly);
    const std::vector<test::ShownMessage> told{
        {"Korvane cannot watch this file: if another program changes it while it is open, Korvane will not notice.",
         ""}};
    EXPECT_EQ(dialogs.messages, told);
    EXPECT_EQ(atMessage, kFills) << "told over the filled views";
    // Two more opens under the same watch calls: the first must add no message, the second, ten
    // bytes long, only its own refusal.
    open(dir.write("b.exe", PeBuilder().build()));
    open(dir.write("small.exe", std::vector<std::uint8_t>(10)));
    std::vector<test::ShownMessage> after = told;
    after.push_back({"Not a valid PE file!", ""});
    EXPECT_EQ(dialogs.messages, after) << "once only";

    image.watchCalls = &test::kNoLease;
    test::ImageSession watched;
    watched.openFile(path);
    EXPECT_TRUE(watched.image.imageOpen);
    EXPECT_TRUE(watched.dialogs.messages.empty()) << "a file the notifications can watch";
}

// The bytes are a whole file; each row is tried from disk and from memory.
struct Rejected {
    const char* what;
    std::vector<std::uint8_t> bytes;
};

// A valid image with the four signature bytes replaced. They lie at 0x80 because that is where the
// builder puts the NT headers unless told otherwise.
std::vector<std::uint8_t> WithSignature(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    PeBuilder pe;
    pe.put8(0x80, a).put8(0x81, b).put8(0x82, c).put8(0x83, d);
    return pe.build();
}

// The field is a little-endian word at 0x3C, so byte 0x3F is its highest. Setting it to 0x80 turns
// 0x00000080 into 0x80000080, negative when read as signed.
std::vector<std::uint8_t> TopBitLfanew() {
    auto bytes = PeBuilder().build();
    bytes[0x3F] = 0x80;  // e_lfanew 0x80000080
    return bytes;
}

// Lets the test framework name a failing case by its text rather than dump the bytes.
void PrintTo(const Rejected& r, std::ostream* os) { *os << r.what; }

class RejectedFiles : public ImageFile, public ::testing::WithParamInterface<Rejected> {};

// Both entrances must agree: what an open refuses, AdoptImageBytes refuses too.
TEST_P(RejectedFiles, AreNotValidPeFilesAndNeverBecomeTheImage) {
    const std::string path = dir.write("bad.exe", GetParam().bytes);
    open(path);
    EXPECT_EQ(dialogs.messages, (std::vector<test::ShownMessage>{{"Not a valid PE file!", ""}})) << GetParam().what;
    EXPECT_FALSE(image.imageOpen);
    EXPECT_EQ(views.calls, Calls{"setFileInfo"}) << "path and size shown, nothing filled";
    EXPECT_EQ(views.path, path);
    // Checked while the session is still alive, so the handle was not merely closed by its
    // destructor.
    EXPECT_FALSE(lockedByUs(path)) << "the rejected file's handle is released at once";

    LoadedImage inMemory;
    const auto& bytes = GetParam().bytes;
    EXPECT_FALSE(AdoptImageBytes(inMemory, ByteView(bytes.data(), bytes.size())));
    EXPECT_FALSE(inMemory.imageOpen);
}

TEST(AdoptImageBytes, AcceptsWhatAnOpenAcceptsWithTheSameHeaderCopies) {
    const auto bytes = test::SampleImage();
    LoadedImage image;
    ASSERT_TRUE(AdoptImageBytes(image, ByteView(bytes.data(), bytes.size())));
    EXPECT_TRUE(image.imageOpen);
    EXPECT_EQ(image.e_lfanew, 0x80u);
    // 248 bytes are the PE32 headers: 4 of signature, 20 of file header and 224 of optional
    // header.
    EXPECT_TRUE(std::equal(image.ntHeaders.begin(), image.ntHeaders.begin() + 248, bytes.begin() + 0x80));
    // 0x1010 lies 0x10 into a section that starts at RVA 0x1000 and file offset 0x400, which gives
    // 0x410.
    EXPECT_EQ(image.rvaToOffset(0x1010), 0x410u);
}

INSTANTIATE_TEST_SUITE_P(Signatures, RejectedFiles,
                         ::testing::Values(Rejected{"P E then non-zero", WithSignature('P', 'E', 'X', 0)},
                                           Rejected{"P E 0 then non-zero", WithSignature('P', 'E', 0, 1)},
                                           Rejected{"not P", WithSignature('Q', 'E', 0, 0)},
                                           Rejected{"not E", WithSignature('P', 'F', 0, 0)}, Rejected{"empty file", {}},
                                           Rejected{"shorter than the DOS header", std::vector<std::uint8_t>(63, 0)},
                                           Rejected{"the signature cut short", PeBuilder().fileSize(0x80 + 3).build()},
                                           Rejected{"e_lfanew with its top bit set", TopBitLfanew()}));

// Only the signature that e_lfanew leads to decides. The two leading bytes and the file's
// extension play no part.
TEST_F(ImageFile, AFileWithoutMzIsReadLikeAnyOther) {
    auto bytes = PeBuilder().build();
    bytes[0] = 'X';
    bytes[1] = 'Y';
    open(dir.write("nomz.dmp", bytes));
    EXPECT_TRUE(image.imageOpen);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ImageFile, AShortFileIsNeverJudgedOnAnEarlierFilesHeaders) {
    // Offset 0xC0 in the NT headers is the address field of data directory 9: the PE32 directories
    // start at 0x78, and 9 * 8 is 0x48. It lies beyond the first 100 bytes, so the next file does
    // not bring a value of its own for it.
    open(dir.write("good.exe", PeBuilder().lfanew(0x40).nt32(0xC0, 0xDEADBEEF).build()));
    // The file ends 100 bytes into its NT headers: it opens, and the rest of
    // the copy is zeros, not the earlier file's bytes.
    auto bytes = PeBuilder().lfanew(0x40).build();
    bytes.resize(0x40 + 100);
    open(dir.write("short.exe", bytes));
    EXPECT_TRUE(image.imageOpen);
    // The first 100 bytes come from the short file itself; from there on a non-zero byte could
    // only be left over from good.exe.
    for (std::size_t i = 100; i < image.ntHeaders.size(); ++i) ASSERT_EQ(image.ntHeaders[i], 0) << i;
    EXPECT_EQ(image.nt.dataDirectories[9].virtualAddress, 0u);
    // With not even the signature whole, nothing survives either.
    bytes.resize(0x40 + 3);
    open(dir.write("shorter.exe", bytes));
    EXPECT_FALSE(image.imageOpen);
    // Index 0 holds this message because the two opens before it brought none.
    EXPECT_EQ(dialogs.messages.at(0).text, "Not a valid PE file!");
    for (auto b : image.ntHeaders) ASSERT_EQ(b, 0) << "no stale header bytes survive";
}

// Why a load refuses a file: the kind the viewer shows as its message box,
// and the detail korvane-dump prints.
TEST(LoadImage, RefusesWithAKindAndADetail) {
    test::TempDir dir;
    const std::vector<std::uint8_t> valid = PeBuilder().build();
    std::vector<std::uint8_t> negative = valid;
    negative[0x3F] = 0x80;
    std::vector<std::uint8_t> badSignature = valid;
    badSignature[0x83] = 1;
    ::mkdir(dir.file("folder").c_str(), 0755);
    ::mkfifo(dir.file("fifo").c_str(), 0644);
    const std::string locked = dir.write("locked.exe", valid);
    const platform::File holder = platform::File::OpenExclusiveForReading(locked);
    ASSERT_TRUE(holder.isOpen());
    using Kind = pe::OpenErrorKind;
    const struct {
        std::string path;
        Kind kind;
        std::string detail;
        const char* message;
    } cases[] = {
        {dir.file("missing.exe"), Kind::CannotOpen, "No such file or directory", kCouldNotOpen},
        {dir.file("folder"), Kind::CannotOpen, "Is a directory", kCouldNotOpen},
        {dir.file("fifo"), Kind::CannotOpen, "not a regular file (a FIFO)", kCouldNotOpen},
        {locked, Kind::CannotOpen, "locked by another program that has it open", kCouldNotOpen},
        {dir.write("empty.exe", {}), Kind::TooShort, "shorter than a DOS header (0 bytes)", kNotValidPe},
        {dir.write("63.exe", std::vector<std::uint8_t>(63, 'M')), Kind::TooShort,
         "shorter than a DOS header (63 bytes)", kNotValidPe},
        {dir.write("neg.exe", negative), Kind::NegativeLfanew, "e_lfanew 80000080 is negative", kNotValidPe},
        {dir.write("cut.exe", PeBuilder().fileSize(0x80 + 3).build()), Kind::NtHeadersPastEnd,
         "the PE signature at e_lfanew 00000080 runs past the end of the file", kNotValidPe},
        {dir.write("bad.exe", badSignature), Kind::BadSignature, "no PE signature at e_lfanew 00000080", kNotValidPe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LoadedImage image;
        const LoadResult r = LoadImage(image, c.path);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->kind, c.kind);
        EXPECT_EQ(r.error->detail, c.detail);
        EXPECT_EQ(OpenErrorMessage(r.error->kind), c.message);
        EXPECT_FALSE(image.imageOpen);
    }
    EXPECT_EQ(OpenErrorMessage(Kind::CannotMap), kCouldNotMap);
    LoadedImage image;
    EXPECT_TRUE(LoadImage(image, dir.write("signature-alone.exe", PeBuilder().fileSize(0x80 + 4).build())));
}

struct MagicCase {
    std::uint16_t magic;
    pe::Layout layout;
};

void PrintTo(const MagicCase& m, std::ostream* os) { *os << "Magic " << Hex8(m.magic); }

class OptionalHeaderMagic : public ImageFile, public ::testing::WithParamInterface<MagicCase> {};

// Each file is opened twice in one session. The second round replaces the first image, so its
// calls start with the closing ones.
TEST_P(OptionalHeaderMagic, ChoosesTheLayoutAndNeverBringsAMessage) {
    const std::string path = dir.write("image.exe", PeBuilder().nt16(pe::kOptionalMagic, GetParam().magic).build());
    for (int round = 0; round < 2; ++round) {
        views.calls.clear();
        open(path);
        EXPECT_TRUE(image.imageOpen);
        EXPECT_EQ(image.layout(), GetParam().layout);
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(views.calls, round == 0 ? kFills : Concat(kCloseOrder, kFills));
    }
}

// Only 0x20B selects the 64-bit layout. Its two neighbours and zero fall back to Pe32 rather than
// being refused.
INSTANTIATE_TEST_SUITE_P(Magics, OptionalHeaderMagic,
                         ::testing::Values(MagicCase{0x10B, pe::Layout::Pe32}, MagicCase{0x20A, pe::Layout::Pe32},
                                           MagicCase{0x20B, pe::Layout::Pe32Plus}, MagicCase{0x20C, pe::Layout::Pe32},
                                           MagicCase{0x0000, pe::Layout::Pe32}));

TEST_F(ImageFile, ARejected64BitFileGetsOnlyTheRejection) {
    PeBuilder builder;
    builder.nt16(pe::kOptionalMagic, pe::kPe32PlusMagic).put8(0x83, 1);  // "PE\0\1"
    open(dir.write("bad64.exe", builder.build()));
    EXPECT_EQ(dialogs.messages, (std::vector<test::ShownMessage>{{kNotValidPe, ""}}));
}

TEST_F(ImageFile, CloseReleasesTheFileAndEmptiesTheViewsInOrder) {
    const std::string path = dir.write("a.exe", PeBuilder().build());
    open(path);
    views.calls.clear();
    views.image = &image;
    CloseImage(image, model, views);
    EXPECT_EQ(views.resetting, std::vector<bool>(kCloseOrder.size(), true));
    EXPECT_EQ(views.calls, kCloseOrder);
    EXPECT_FALSE(image.imageOpen);
    EXPECT_FALSE(image.resetting);
    EXPECT_TRUE(image.viewBase.empty());
    EXPECT_FALSE(lockedByUs(path));
}

TEST_F(ImageFile, AGivenFileOpensWithoutADialogAfterTheOldImageIsClosed) {
    open(dir.write("old.exe", PeBuilder().build()), 3);
    views.calls.clear();
    const std::string path = dir.write("new.dll", PeBuilder().fileSize(4096).build());
    OpenImageFile(ctx, path);
    // The count stays at the one request of the first open, so OpenImageFile asked nothing.
    EXPECT_EQ(dialogs.requests.size(), 1u) << "only the first open asked";
    EXPECT_EQ(views.calls, Concat(kCloseOrder, kFills));
    EXPECT_TRUE(image.imageOpen);
    EXPECT_EQ(image.imagePath, path);
    EXPECT_EQ(views.sizeText, "00001000");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ImageFile, AGivenFileLeavesTheDialogRecordAsTheOpenDialogWould) {
    // Opened before any dialog ever ran: the save dialog still finds what an
    // open dialog sets up, and the next open offers this path.
    const std::string path = dir.write("lib.dll", PeBuilder().build());
    OpenImageFile(ctx, path);
    EXPECT_EQ(dialog.flags, 0x00281804u);
    EXPECT_EQ(dialog.title, "Choose a phile to be analized");
    ASSERT_NE(dialog.filter, nullptr);
    EXPECT_EQ(dialog.filterIndex, 0u) << "no filter was chosen";
    EXPECT_EQ(dialog.pathBuffer, path);
    // The two offsets index into the path: one to the start of the file name, the other to the
    // character after the dot. For a name without a dot the extension offset is 0, as checked
    // further down.
    EXPECT_EQ(dialog.pathBuffer.substr(dialog.fileOffset), "lib.dll");
    EXPECT_EQ(dialog.pathBuffer.substr(dialog.fileExtension), "dll");

    open(path, 2);
    OpenImageFile(ctx, dir.write("noext", PeBuilder().build()));
    EXPECT_EQ(dialog.filterIndex, 2u) << "the last chosen filter stays preselected";
    EXPECT_EQ(dialog.fileExtension, 0u);
    dialogs.cancel();
    OpenImage(ctx);
    // The path offered is that of the file given directly, not the one last picked in a dialog.
    EXPECT_EQ(dialogs.requests.back().initialPath, dir.file("noext"));
    EXPECT_EQ(dialogs.requests.back().filterIndex, 2);
}

TEST_F(ImageFile, AGivenFileIsCheckedAndToldLikeAChosenOne) {
    open(dir.write("a.exe", PeBuilder().build()));
    views.calls.clear();
    OpenImageFile(ctx, dir.file("missing.exe"));
    EXPECT_EQ(views.calls, kCloseOrder);
    OpenImageFile(ctx, dir.write("bad.exe", WithSignature('P', 'E', 0, 1)));
    EXPECT_EQ(dialogs.messages,
              (std::vector<test::ShownMessage>{{"Could not open file!", ""}, {"Not a valid PE file!", ""}}));
    EXPECT_FALSE(image.imageOpen);
}

TEST_F(ImageFile, AskingWhetherTheBytesChangedLeavesTheWatchQuietAlsoAfterALostPage) {
    const std::string path = dir.write("cut.exe", PeBuilder().fileSize(3 * 4096).build());
    image.watchCalls = &test::kNoLease;  // so the cut in this process goes ahead
    open(path);
    ASSERT_TRUE(image.imageOpen);
    // The file shrinks from three pages to one while the mapping still spans three.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    // Touches the third page, which has no file behind it any more. Such an access normally raises
    // SIGBUS; here it must read as zero and mark pages as lost. Volatile makes sure the read
    // happens.
    EXPECT_EQ(*static_cast<const volatile std::uint8_t*>(image.viewBase.data() + 2 * 4096), 0);
    ASSERT_TRUE(image.mappingHandle.pagesLost());
    EXPECT_TRUE(BytesChangedSinceOpen(image));
    pollfd p{image.fileWatch.notifyDescriptor(), POLLIN, 0};
    // poll skips a negative descriptor and would return 0 for it, so the check below would pass
    // without testing anything.
    ASSERT_GE(p.fd, 0);
    // A timeout of 0 only asks. The result 0 means nothing is left to read on the descriptor after
    // BytesChangedSinceOpen has answered.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the cut's notification is still waiting";
}

TEST_F(ImageFile, TheFileSizeShowsTheLow32BitsInEightDigits) {
    EXPECT_EQ(Hex8(0x1000), "00001000");
    EXPECT_EQ(Hex8(0xC0000040), "C0000040");
    // The cast drops bit 32 of 0x100000ABC and leaves 0xABC.
    EXPECT_EQ(Hex8(static_cast<std::uint32_t>(0x100000ABCull)), "00000ABC");
}

}  // namespace
}  // namespace korvane
