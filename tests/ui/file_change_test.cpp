// The open image's file changing on disk: cut short or rewritten by another
// program while Korvane shows it. The changes are made by another process: where
// Korvane holds a lease, that process waits in the kernel until the image is
// closed; where it holds none, its notifications and the file's stamp tell.

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export/section_export.h"
#include "image/image_file.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/other_writer.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::PeBuilder;
using test::ShownMessage;
using Messages = std::vector<ShownMessage>;

const ShownMessage kChanged{"The file changed on disk while it was open. Korvane has closed it.", ""};
const ShownMessage kIoError{"File I/O Error!", ""};
const ShownMessage kUntold{
    "Korvane cannot be told when another program writes this file, so some changes made while "
    "it is open may go unnoticed.",
    ""};

// 458 KB, the import data far past the first 4 KB.
std::vector<std::uint8_t> LargeImage() {
    PeBuilder pe;
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x100, 0x2000, 0x200, 0x600, 0x40000040});
    test::AddImports(pe,
                     {{"KERNEL32.dll", {test::ImportEntry::Name("ExitProcess", 5)}},
                      {"USER32.dll", {test::ImportEntry::Name("MessageBoxA", 0x1BD), test::ImportEntry::Ordinal(16)}}},
                     0x5000, 0x40000);
    return pe.fileSize(458 * 1024).build();
}

void Cut(const std::string& path, off_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

// Same size, new bytes, as a build that rewrites the file in place.
void Rewrite(const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0x40010);
    f.write("\xEE\xEE\xEE\xEE", 4);
}

class FileChangeTest : public test::AppTest {
public:
    // What the user does next, each through the path a user takes.
    void selectDll(int row) {
        const QModelIndex root = tree()->model()->index(0, 0);
        tree()->setCurrentIndex(tree()->model()->index(row, 0, root));
    }
    void dumpFirstSection() {
        platform::ReportListView* list = app->sectionPage()->sectionList();
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialogs.choose(dir.file("out.bin"), 4);
        const std::size_t asked = dialogs.requests.size();
        app->sectionPage()->command(ids::kCmdDumpSection);
        dumpAskedForAName = dialogs.requests.size() > asked;
        if (!dumpAskedForAName) (void)dialogs.runFileDialog({});  // the answer no dialog took
    }
    void split() { QTest::mouseClick(app->sectionPage()->button(ids::kSplitButton), Qt::LeftButton); }
    void convertEntryPoint() {
        app->shell.tabControl->setCurrentIndex(0);
        QLineEdit* e = app->peInfoPage()->edit(ids::kEntryPoint);
        e->setText("00001010");
        QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(4, e->height() / 2));
    }
    void openCancelled() {
        dialogs.cancel();
        app->command(ids::kCmdOpen);
    }
    // `f` runs while the next file dialog, or every box, is up.
    void whileAFileDialogIsUp(std::function<void()> f) { dialogs.onFileDialog = std::move(f); }
    void whileABoxIsUp(std::function<void()> f) {
        dialogs.onMessage = [f = std::move(f)](const std::string&) { f(); };
    }
    void runEventLoop() {
        (void)QTest::qWaitFor([this] { return !app->image.imageOpen; }, 5000);
    }

    // Another process makes the change; returns once it is done or told.
    void changeElsewhere(void (*change)(const std::string&)) {
        const std::string p = path;
        writer.emplace([p, change] { change(p); });
        writer->waitUntilDoneOrTold(app->image.fileWatch, app->image.fileHandle.descriptor());
    }

protected:
    void openLarge(bool lease = true) {
        if (!lease) app->image.watchCalls = &test::kNoLease;
        path = openImage(LargeImage());
        ASSERT_TRUE(app->image.imageOpen);
        ASSERT_EQ(app->image.fileWatch.means(),
                  lease ? platform::FileWatch::Means::Lease : platform::FileWatch::Means::Notifications);
    }
    void TearDown() override {
        if (writer) {
            EXPECT_TRUE(writer->finish()) << "the other process went on once the image closed";
        }
        test::AppTest::TearDown();
    }
    QTreeView* tree() const { return app->importViews().treeView; }
    // What the user fills beyond the open: a DLL's fields and rows, and the converter.
    void useTheViews() {
        selectDll(1);
        app->client()->checkBox(ids::kConverterCheckBox)->click();
        app->client()->setControlText(ids::kOriginalRva, "00001000");
        app->client()->setControlText(ids::kOffset, "00000400");
    }
    // Everything a close empties, across the windows.
    QStringList everything() const {
        QStringList out;
        const std::vector<const platform::TemplateWindow*> windows{app->client(), app->peInfoPage(), app->importPage()};
        for (int id = 1104; id <= 1124; ++id)
            for (const auto* w : windows)
                if (w->edit(id)) out << QString::number(id) + "=" + w->controlText(id);
        const QAbstractItemModel* m = tree()->model();
        out << "tree " + QString::number(m->rowCount()) + " " + m->index(0, 0).data().toString() + " " +
                   QString::number(m->rowCount(m->index(0, 0)));
        out << "sections " + QString::number(app->sectionPage()->sectionList()->model()->rowCount());
        out << "thunks " + QString::number(app->importViews().thunkRows->rowCount());
        out << QString("box %1 mode %2 cursor %3")
                   .arg(app->client()->checkBox(ids::kConverterCheckBox)->isChecked())
                   .arg(app->converterState.converterMode)
                   .arg(app->classCursor.current().shape());
        return out;
    }
    // What File > Close leaves after the same use of a fresh copy of the image.
    QStringList whatCloseLeaves() {
        openImage(LargeImage(), "again.exe");
        EXPECT_TRUE(app->image.imageOpen);
        useTheViews();
        app->command(ids::kCmdClose);
        return everything();
    }
    void expectClosedAsByFileClose(const Messages& messages) {
        EXPECT_EQ(dialogs.messages, messages);
        EXPECT_FALSE(app->image.imageOpen);
        EXPECT_FALSE(app->image.mappingHandle.isMapped());
        EXPECT_FALSE(app->image.fileHandle.isOpen());
        const QStringList afterChange = everything();
        dialogs.messages.clear();
        EXPECT_EQ(afterChange, whatCloseLeaves());
        EXPECT_TRUE(dialogs.messages.empty());
    }

    std::string path;
    bool dumpAskedForAName = false;
    std::optional<test::OtherWriter> writer;
};

struct AfterTheChange {
    const char* what;
    void (*change)(const std::string& path);
    void (*act)(FileChangeTest& t);
};

void PrintTo(const AfterTheChange& c, std::ostream* os) { *os << c.what; }

// With a lease, or with notifications where the kernel grants no lease.
class ChangedFile : public FileChangeTest, public ::testing::WithParamInterface<std::tuple<bool, AfterTheChange>> {};

TEST_P(ChangedFile, ClosesTheImageAsFileCloseDoesAndSaysSoOnce) {
    const auto& [lease, after] = GetParam();
    openLarge(lease);
    // Without a lease the open said what may go unseen; the rest is the change's.
    EXPECT_EQ(dialogs.messages, lease ? Messages{} : Messages{kUntold});
    dialogs.messages.clear();
    useTheViews();
    ASSERT_NE(app->importViews().thunkRows->rowCount(), 0);
    changeElsewhere(after.change);
    // No event loop in between (but for the cases that wait for it): what the
    // user does next reads the changed file first.
    after.act(*this);
    QApplication::processEvents();
    expectClosedAsByFileClose(Messages{kChanged});
    EXPECT_FALSE(dumpAskedForAName) << "a change already seen is told before any dialog";
    EXPECT_FALSE(test::FileExists(dir.file("out.bin")));
    EXPECT_FALSE(test::FileExists(dir.file(".PE-header")));
}

void CutTo4K(const std::string& p) { Cut(p, 4096); }
void CutToNothing(const std::string& p) { Cut(p, 0); }

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFile,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(AfterTheChange{"cut to 4 KB, then a DLL selected", CutTo4K,
                                                        [](FileChangeTest& t) { t.selectDll(0); }},
                                         AfterTheChange{"cut to nothing, then a DLL selected", CutToNothing,
                                                        [](FileChangeTest& t) { t.selectDll(0); }},
                                         AfterTheChange{"cut to nothing, then Dump Section", CutToNothing,
                                                        [](FileChangeTest& t) { t.dumpFirstSection(); }},
                                         AfterTheChange{"cut to 4 KB, then Split", CutTo4K,
                                                        [](FileChangeTest& t) { t.split(); }},
                                         AfterTheChange{"cut to 4 KB, then a conversion", CutTo4K,
                                                        [](FileChangeTest& t) { t.convertEntryPoint(); }},
                                         AfterTheChange{"rewritten in place, then Dump Section", Rewrite,
                                                        [](FileChangeTest& t) { t.dumpFirstSection(); }},
                                         AfterTheChange{"rewritten in place, then the event loop runs", Rewrite,
                                                        [](FileChangeTest& t) { t.runEventLoop(); }},
                                         AfterTheChange{"cut to 4 KB, then the event loop runs", CutTo4K,
                                                        [](FileChangeTest& t) { t.runEventLoop(); }})),
    [](const ::testing::TestParamInfo<std::tuple<bool, AfterTheChange>>& info) {
        std::string name = std::string(std::get<0>(info.param) ? "lease_" : "notified_") + std::get<1>(info.param).what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name + "_" + std::to_string(info.index);
    });

TEST_F(FileChangeTest, AFileOnlyReadOrLeftAloneStaysOpen) {
    openLarge();
    (void)test::ReadFileBytes(path);
    QTest::qWait(50);
    selectDll(0);
    dumpFirstSection();
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(dialogs.messages, (Messages{{"File saved to disk Ok :)", "Korvane 1.0 by Tesmer"}}));
}

TEST_F(FileChangeTest, ARewriteWhileTheSaveDialogIsUpFailsTheDumpThenCloses) {
    openLarge();
    dialogs.onFileDialog = [this] { changeElsewhere(Rewrite); };
    dumpFirstSection();
    EXPECT_TRUE(dumpAskedForAName);
    QApplication::processEvents();
    expectClosedAsByFileClose(Messages{kIoError, kChanged});
    EXPECT_FALSE(test::FileExists(dir.file("out.bin")));
}

TEST_F(FileChangeTest, ACutWhileASplitRunsStopsItAndClosesWhenItReturns) {
    openLarge();
    // The split asks the clock after every file: the cut comes after the second.
    int asked = 0;
    app->splitProgress()->setClock([&] {
        if (++asked == 2) changeElsewhere(CutTo4K);
        EXPECT_TRUE(app->image.imageOpen) << "never closed behind the split's back";
        return std::int64_t{0};
    });
    split();
    QApplication::processEvents();
    EXPECT_TRUE(test::FileExists(dir.file("section1.bin")));
    EXPECT_FALSE(test::FileExists(dir.file("section2.bin")));
    expectClosedAsByFileClose(
        Messages{kIoError, {"2 files dumped to the same dir as your target file!", "Korvane 1.0 by Tesmer"}, kChanged});
}

TEST_F(FileChangeTest, ACutSeenWhileTheProgressDialogRunsTheEventLoopWaitsForTheSplit) {
    openLarge();
    app->splitProgress()->setClock([t = std::int64_t{490}]() mutable { return t += 10; });
    // The first turn of the event loop comes after the first file: cut the file
    // then, and let the loop run on, watch and all.
    QTimer::singleShot(0, app->mainWindow(), [this] {
        changeElsewhere(CutTo4K);
        QTest::qWait(20);
    });
    std::vector<bool> openAtMessage;
    dialogs.onMessage = [this, &openAtMessage](const std::string&) { openAtMessage.push_back(app->image.imageOpen); };
    split();
    EXPECT_EQ(openAtMessage, (std::vector<bool>{true, true, false}))
        << "the error and the count inside the split, the image closed only after it";
    expectClosedAsByFileClose(
        Messages{kIoError, {"1 files dumped to the same dir as your target file!", "Korvane 1.0 by Tesmer"}, kChanged});
}

// The writer no notification or time reveals: a program that maps the file
// shared and writable. Opening it for writing breaks the lease: that is the
// notice, and the writer goes on at once.
TEST_F(FileChangeTest, AProgramThatMapsTheFileForWritingIsToldOfAndClosesTheImage) {
    openLarge();
    changeElsewhere([](const std::string& p) {
        const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        void* m = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(m, MAP_FAILED);
        for (int i = 0; i < 3; ++i) static_cast<volatile std::uint8_t*>(m)[0x40 + i] = 0xEE;
    });
    ASSERT_TRUE(writer->finishWithin(std::chrono::seconds(10))) << "the writer was kept waiting";
    EXPECT_EQ(test::ReadFileBytes(path)[0x41], 0xEE);
    runEventLoop();
    expectClosedAsByFileClose(Messages{kChanged});
}

// A dialog or box holds the event loop; the lease is let go all the same the
// moment another program opens the file for writing, and the change is acted
// on once the dialog returns.
struct DialogUp {
    const char* what;
    void (*run)(FileChangeTest& t, const std::function<void()>& whileUp);
    std::vector<ShownMessage> messages;  // after the dialog
};

void PrintTo(const DialogUp& d, std::ostream* os) { *os << d.what; }

class WriterWhileADialogIsUp : public FileChangeTest, public ::testing::WithParamInterface<DialogUp> {};

TEST_P(WriterWhileADialogIsUp, GoesOnAtOnceAndTheImageClosesWhenTheDialogReturns) {
    openLarge();
    bool done = false, openWhileUp = false;
    GetParam().run(*this, [&] {
        if (writer) return;
        changeElsewhere(Rewrite);
        // Far below the kernel's 45 s for a lease held on.
        done = writer->finishWithin(std::chrono::seconds(10));
        openWhileUp = app->image.imageOpen;
    });
    EXPECT_TRUE(done) << "the writer waited for the dialog";
    EXPECT_TRUE(openWhileUp) << "nothing is closed behind the dialog's back";
    QApplication::processEvents();
    expectClosedAsByFileClose(GetParam().messages);
    EXPECT_FALSE(test::FileExists(dir.file("out.bin"))) << "no changed bytes saved";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, WriterWhileADialogIsUp,
                         ::testing::Values(DialogUp{"the save dialog",
                                                    [](FileChangeTest& t, const std::function<void()>& whileUp) {
                                                        t.whileAFileDialogIsUp(whileUp);
                                                        t.dumpFirstSection();
                                                    },
                                                    {kIoError, kChanged}},
                                           DialogUp{"the open dialog, cancelled",
                                                    [](FileChangeTest& t, const std::function<void()>& whileUp) {
                                                        t.whileAFileDialogIsUp(whileUp);
                                                        t.openCancelled();
                                                    },
                                                    {kChanged}},
                                           DialogUp{"the split's closing box",
                                                    [](FileChangeTest& t, const std::function<void()>& whileUp) {
                                                        t.whileABoxIsUp(whileUp);
                                                        t.split();
                                                    },
                                                    {{"4 files dumped to the same dir as your target file!",
                                                      "Korvane 1.0 by Tesmer"},
                                                     kChanged}}),
                         [](const ::testing::TestParamInfo<DialogUp>& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Whether `fd` has something to read.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// The signal the kernel sends when the lease is broken, sent by another
// process instead, as any program of the user may send it: only the kernel's
// own notice means a writer has come.
TEST_F(FileChangeTest, TheLeasesSignalSentByAnotherProcessLeavesTheImageOpen) {
    openLarge();
    const int fd = app->image.fileHandle.descriptor();
    const int sig = ::fcntl(fd, F_GETSIG);
    ASSERT_GT(sig, 0) << "the lease names a signal of its own";
    const pid_t viewer = ::getpid();
    const struct {
        const char* what;
        int (*send)(pid_t to, int sig, int fd);
        bool refusedByTheKernel;
    } senders[] = {
        {"queued with the image's descriptor as its value",
         [](pid_t to, int sig, int fd) { return ::sigqueue(to, sig, sigval{.sival_int = fd}); }, false},
        {"sent by kill", [](pid_t to, int sig, int) { return ::kill(to, sig); }, false},
        {"sent to the viewer's first thread",
         [](pid_t to, int sig, int) { return static_cast<int>(::syscall(SYS_tgkill, to, to, sig)); }, false},
        // The kernel keeps every other process from sending a kernel code.
        {"queued with the kernel's own code and the descriptor",
         [](pid_t to, int sig, int fd) {
             siginfo_t info;
             std::memset(&info, 0, sizeof info);
             info.si_signo = sig;
             info.si_code = POLL_MSG;
             info.si_fd = fd;
             return static_cast<int>(::syscall(SYS_rt_sigqueueinfo, to, sig, &info));
         },
         true},
    };
    const int wake = app->image.fileWatch.notifyDescriptor();
    ASSERT_GE(wake, 0);
    for (const auto& s : senders) {
        SCOPED_TRACE(s.what);
        const pid_t child = ::fork();
        if (child == 0) ::_exit(s.send(viewer, sig, fd) == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), s.refusedByTheKernel ? 1 : 0);
        if (s.refusedByTheKernel) continue;
        // The signal wakes the event loop, which then looks at the lease.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Readable(wake); }, 30000)) << "the signal came";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Readable(wake); }, 30000)) << "the viewer looked";
        QApplication::processEvents();
        ASSERT_TRUE(app->image.imageOpen);
        EXPECT_TRUE(dialogs.messages.empty());
    }
    // The kernel's own notice still closes it.
    changeElsewhere([](const std::string& p) { ASSERT_GE(::open(p.c_str(), O_WRONLY | O_CLOEXEC), 0); });
    runEventLoop();
    expectClosedAsByFileClose(Messages{kChanged});
}

TEST_F(FileChangeTest, AFileThatCannotBeWatchedIsShownAndTheUserToldOnce) {
    app->image.watchCalls = &test::kNoLeaseNoWatch;
    openImage(LargeImage());
    openImage(LargeImage(), "second.exe");
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(dialogs.messages,
              (Messages{{"Korvane cannot watch this file: if another program changes it while it is open, "
                         "Korvane will not notice.",
                         ""}}));
}

}  // namespace
}  // namespace korvane
