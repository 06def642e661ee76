// The progress dialog of a long split or dump: when it appears, what it
// shows, that the windows keep answering behind it, and Cancel.

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "export/split_progress_dialog.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

using test::PeBuilder;
using test::ShownMessage;
using Messages = std::vector<ShownMessage>;

ShownMessage SplitDone(int files) {
    return {std::to_string(files) + " files dumped to the same dir as your target file!", "Korvane 1.0 by Tesmer"};
}

// Twelve sections: thirteen files.
std::vector<std::uint8_t> TwelveSections() {
    PeBuilder pe;
    for (std::uint32_t i = 0; i < 12; ++i)
        pe.addSection({".s" + std::to_string(i), 0x100, 0x1000 * (i + 1), 0x40, 0x400 + 0x40 * i, 0});
    return pe.fileSize(0x800).build();
}

class SplitProgressTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        openImage(TwelveSections());
        ASSERT_TRUE(app->image.imageOpen);
    }
    exporting::SplitProgressDialog* progress() const { return app->splitProgress(); }
    void split() { app->sectionPage()->command(ids::kSplitButton); }
    std::size_t filesWritten() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename();
            n += name == ".PE-header" || name.rfind("section", 0) == 0;
        }
        return n;
    }
    // Runs `f` the next time the split lets the event loop run.
    void duringTheSplit(std::function<void()> f) { QTimer::singleShot(0, app->mainWindow(), std::move(f)); }
    // A clock that reads 500 ms when first asked, then `step` ms more each time:
    // the split asks it once after every file.
    void clockFromHalfASecond(std::int64_t step) {
        progress()->setClock([t = 500 - step, step]() mutable { return t += step; });
    }
};

TEST_F(SplitProgressTest, BeforeHalfASecondNoDialogAndNoEventLoop) {
    progress()->setClock([] { return std::int64_t{499}; });
    bool ranDuringSplit = false, splitDone = false;
    duringTheSplit([&] { ranDuringSplit = !splitDone; });
    dialogs.onMessage = [&](const std::string&) { splitDone = true; };
    split();
    QApplication::processEvents();
    EXPECT_FALSE(ranDuringSplit) << "nothing the user does reaches the windows before the dialog is up";
    EXPECT_EQ(progress()->dialog(), nullptr);
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)});
}

TEST_F(SplitProgressTest, AfterHalfASecondAModalDialogCountsTheFilesAndTheWindowsKeepAnswering) {
    clockFromHalfASecond(10);
    struct Seen {
        bool dialog = false, modal = false;
        QString title, label, cancel;
        int maximum = 0, value = 0;
        std::size_t files = 0;
    } seen;
    duringTheSplit([&] {
        QProgressDialog* d = progress()->dialog();
        if (!d) return;
        seen.dialog = d->isVisible();
        seen.modal = d->windowModality() == Qt::ApplicationModal && QApplication::activeModalWidget() == d;
        seen.title = d->windowTitle();
        seen.label = d->labelText();
        seen.maximum = d->maximum();
        seen.value = d->value();
        seen.files = filesWritten();
        if (auto* b = d->findChild<QPushButton*>()) seen.cancel = b->text();
    });
    split();
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, "Split file in sections");
    EXPECT_EQ(seen.label, "1 of 13 files done") << "shown after the first file, the event loop run right then";
    EXPECT_EQ(seen.maximum, 13);
    EXPECT_EQ(seen.value, 1);
    EXPECT_EQ(seen.files, 1u);
    EXPECT_EQ(seen.cancel, "Cancel");
    EXPECT_EQ(progress()->dialog(), nullptr) << "gone when the split ends";
    EXPECT_EQ(filesWritten(), 13u);
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)});
}

TEST_F(SplitProgressTest, TheWindowsGetATurnEveryTenMilliseconds) {
    for (const auto& [step, turns] :
         {std::pair<std::int64_t, std::vector<std::size_t>>{10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
          {9, {1, 3, 5, 7, 9, 11, 13}}}) {
        SCOPED_TRACE(step);
        clockFromHalfASecond(step);
        std::vector<std::size_t> seen;
        std::function<void()> look = [&] {
            seen.push_back(filesWritten());
            if (progress()->dialog()) duringTheSplit(look);
        };
        duringTheSplit(look);
        split();
        QApplication::processEvents();
        seen.pop_back();                                                // the turn after the split
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());  // one turn may run the loop twice
        EXPECT_EQ(seen, turns);
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename() != "image.exe") std::filesystem::remove(e.path());
    }
}

TEST_F(SplitProgressTest, CancelStopsAfterTheFileBeingWrittenAndTheCountSaysWhatWasWritten) {
    clockFromHalfASecond(10);
    // Once three files are written, press Cancel.
    std::function<void()> press = [&] {
        if (filesWritten() < 3) return duringTheSplit(press);
        QProgressDialog* d = progress()->dialog();
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    };
    duringTheSplit(press);
    split();
    EXPECT_EQ(filesWritten(), 3u);
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(3)});
    EXPECT_EQ(progress()->dialog(), nullptr);
    EXPECT_TRUE(app->image.imageOpen);

    dialogs.messages.clear();  // the next split starts afresh and runs to its end
    split();
    EXPECT_EQ(filesWritten(), 13u);
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)});
}

TEST_F(SplitProgressTest, AfterTheQuestionOnAFailedFileCancelIsStillThere) {
    for (int i = 1; i <= 6; ++i) std::filesystem::create_directory(dir.file("section" + std::to_string(i) + ".bin"));
    clockFromHalfASecond(10);
    int turns = 0;
    bool cancelled = false;
    std::function<void()> press = [&] {
        QProgressDialog* d = progress()->dialog();
        if (++turns < 2 || !d) return duringTheSplit(press);
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
        cancelled = true;
    };
    duringTheSplit(press);
    split();
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(dialogs.questions.size(), 1u) << "asked once, for section1.bin";
    EXPECT_EQ(dialogs.messages, (Messages{{"File I/O Error!", ""}, SplitDone(1)}));
    EXPECT_FALSE(test::FileExists(dir.file("section7.bin"))) << "stopped by Cancel, not run to its end";
    EXPECT_EQ(progress()->dialog(), nullptr);
}

TEST_F(SplitProgressTest, NothingClosesOrReplacesTheImageWhileTheSplitRuns) {
    clockFromHalfASecond(10);
    const std::string other = dir.write("other.exe", test::SampleImage());
    duringTheSplit([&] {
        app->command(ids::kCmdClose);
        dialogs.choose(other);
        app->command(ids::kCmdOpen);
    });
    split();
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(app->image.imagePath, dir.file("image.exe"));
    EXPECT_EQ(filesWritten(), 13u);
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(13)});
}

// A section of 1 GiB, a hole in a sparse file: the split's one long file.
TEST(SplitProgressOfALargeFile, ShowsHowFarTheFileHasGotAndCancelStopsInsideIt) {
    test::TempDir dir;
    test::ScriptedDialogs dialogs;
    app::Application app(dialogs, [](int) {});
    app.show();
    constexpr std::uint32_t kGiB = 1u << 30;
    PeBuilder pe;
    pe.addSection({".big", kGiB, 0x1000, kGiB, 0x1000, 0});
    const std::string path = dir.write("sparse.exe", pe.fileSize(0x1000).build());
    ASSERT_EQ(::truncate(path.c_str(), 0x1000 + std::int64_t{kGiB}), 0);
    dialogs.choose(path);
    app.command(ids::kCmdOpen);
    ASSERT_TRUE(app.image.imageOpen);
    app.splitProgress()->setClock([t = std::int64_t{490}]() mutable { return t += 10; });
    // Every ask is a turn of the event loop: after .PE-header, then after each piece.
    QStringList labels;
    int value = -1;
    std::function<void()> look = [&] {
        QProgressDialog* d = app.splitProgress()->dialog();
        ASSERT_NE(d, nullptr);
        labels << d->labelText();
        value = d->value();
        if (labels.size() < 3) return QTimer::singleShot(0, app.mainWindow(), look);
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    };
    QTimer::singleShot(0, app.mainWindow(), look);
    app.sectionPage()->command(ids::kSplitButton);
    EXPECT_EQ(labels, (QStringList{"1 of 2 files done", "1 of 2 files done\n4 of 1024 MiB of the next written",
                                   "1 of 2 files done\n8 of 1024 MiB of the next written"}));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(test::FileExists(dir.file("section1.bin")));
    EXPECT_EQ(dialogs.messages, Messages{SplitDone(1)});
    EXPECT_EQ(app.splitProgress()->dialog(), nullptr);
}

// ---- A long dump shows the same dialog ---------------------------------------------

constexpr std::uint32_t kPiece = exporting::kDumpPieceBytes;

// Section 1 fills exactly one piece, section 2 two pieces and a byte.
std::vector<std::uint8_t> TwoLargeSections() {
    PeBuilder pe;
    pe.addSection({".one", kPiece, 0x1000, kPiece, 0x400, 0});
    pe.addSection({".two", 2 * kPiece + 1, 0x1000 + kPiece, 2 * kPiece + 1, 0x400 + kPiece, 0});
    return pe.fileSize(0x400 + 3 * std::uint64_t{kPiece} + 1).build();
}

class DumpProgressTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        openImage(TwoLargeSections());
        ASSERT_TRUE(app->image.imageOpen);
        // Half a second has passed whenever the dump asks.
        app->splitProgress()->setClock([t = std::int64_t{490}]() mutable { return t += 10; });
    }
    void dump(int row, const std::string& path) {
        platform::ReportListView* list = app->sectionPage()->sectionList();
        list->selectionModel()->clearSelection();
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialogs.choose(path, 4);
        app->sectionPage()->command(ids::kCmdDumpSection);
    }
    void duringTheDump(std::function<void()> f) { QTimer::singleShot(0, app->mainWindow(), std::move(f)); }
};

TEST_F(DumpProgressTest, ADumpOfOnePieceShowsNoDialogAndRunsNoEventLoop) {
    bool ranDuringDump = false, dumpDone = false;
    duringTheDump([&] { ranDuringDump = !dumpDone; });
    dialogs.onMessage = [&](const std::string&) { dumpDone = true; };
    dump(0, dir.file("one.bin"));
    QApplication::processEvents();
    EXPECT_FALSE(ranDuringDump);
    EXPECT_EQ(test::ReadFileBytes(dir.file("one.bin")).size(), kPiece);
    EXPECT_EQ(dialogs.messages, (Messages{{"File saved to disk Ok :)", "Korvane 1.0 by Tesmer"}}));
}

TEST_F(DumpProgressTest, CancelInALongDumpRemovesTheFileAndSaysNothing) {
    struct Seen {
        bool modal = false;
        QString title, label;
        int maximum = 0, value = 0;
    } seen;
    const std::string out = dir.file("two.bin");
    duringTheDump([&] {
        QProgressDialog* d = app->splitProgress()->dialog();
        ASSERT_NE(d, nullptr);
        seen.modal = d->isVisible() && QApplication::activeModalWidget() == d;
        seen.title = d->windowTitle();
        seen.label = d->labelText();
        seen.maximum = d->maximum();
        seen.value = d->value();
        QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
    });
    dump(1, out);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.title, "Dump Section");
    EXPECT_EQ(seen.label, "4 of 9 MiB written") << "shown after the first piece; a part of a MiB to come counts";
    EXPECT_EQ(seen.maximum, 9);
    EXPECT_EQ(seen.value, 4);
    EXPECT_FALSE(test::FileExists(out));
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(app->splitProgress()->dialog(), nullptr);
    EXPECT_TRUE(app->image.imageOpen);

    dump(1, out);  // not cancelled: the whole section, and the success message
    EXPECT_EQ(test::ReadFileBytes(out).size(), 2 * kPiece + 1);
    EXPECT_EQ(dialogs.messages, (Messages{{"File saved to disk Ok :)", "Korvane 1.0 by Tesmer"}}));
    EXPECT_EQ(app->splitProgress()->dialog(), nullptr);
}

}  // namespace
}  // namespace korvane
