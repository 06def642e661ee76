// The progress dialog of a long split: when it appears, what it shows, that
// the windows keep answering behind it, and Cancel.

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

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
    progress()->setClock([] { return std::int64_t{500}; });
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

TEST_F(SplitProgressTest, CancelStopsAfterTheFileBeingWrittenAndTheCountSaysWhatWasWritten) {
    progress()->setClock([] { return std::int64_t{500}; });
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

TEST_F(SplitProgressTest, NothingClosesOrReplacesTheImageWhileTheSplitRuns) {
    progress()->setClock([] { return std::int64_t{500}; });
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

}  // namespace
}  // namespace korvane
