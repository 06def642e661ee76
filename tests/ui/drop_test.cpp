// A file dropped on the main window opens as File > Open would open it.

#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <unistd.h>

#include "support/app_fixture.h"
#include "support/other_writer.h"

namespace korvane {
namespace {

using test::PeBuilder;

QUrl FileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str())); }

class DropTest : public test::AppTest {
protected:
    QWidget* window() const { return app->mainWindow(); }

    // Drags `urls` over `target` and says whether it would take them.
    static bool dragOver(QWidget* target, const QMimeData& data) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    }
    static bool drop(QWidget* target, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const bool accepted = dragOver(target, data);
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();
        return accepted && dropped.isAccepted();
    }
    int sectionRows() const { return app->sectionPage()->sectionList()->model()->rowCount(); }
};

TEST_F(DropTest, AValidImageDroppedOnTheWindowOpensWithoutADialog) {
    const std::string path = dir.write("app.exe", test::SampleImage());
    EXPECT_TRUE(drop(window(), {FileUrl(path)}));
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(app->image.imagePath, path);
    EXPECT_EQ(mainText(ids::kFileName).toStdString(), path);
    EXPECT_EQ(sectionRows(), 4);
    EXPECT_TRUE(dialogs.requests.empty()) << "the file is chosen already";
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(app->fileDialog.pathBuffer, path) << "the next File > Open offers it";
}

TEST_F(DropTest, AFileDroppedOnAnEditOpensAndIsNotPastedAsText) {
    const std::string path = dir.write("app.exe", test::SampleImage());
    EXPECT_TRUE(drop(app->client()->edit(ids::kFileName), {FileUrl(path)}));
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(mainText(ids::kFileName).toStdString(), path);
    EXPECT_TRUE(drop(app->peInfoPage()->edit(ids::kMachine), {FileUrl(path)}));
    EXPECT_EQ(app->peInfoPage()->controlText(ids::kMachine), "14C-INTEL 80386 or better");

    QMimeData text;
    text.setText(QStringLiteral("00401000"));
    EXPECT_TRUE(dragOver(app->peInfoPage()->edit(ids::kEntryPoint), text)) << "text drops reach the edit as before";
    EXPECT_FALSE(dragOver(window(), text));
}

TEST_F(DropTest, AnInvalidFileClosesTheOldImageThenSaysSo) {
    openImage(test::SampleImage());
    bool closedFirst = false;
    dialogs.onMessage = [&](const std::string&) { closedFirst = !app->image.imageOpen && sectionRows() == 0; };
    const std::string bad = dir.write("bad.exe", std::vector<std::uint8_t>(512, 0));
    EXPECT_TRUE(drop(window(), {FileUrl(bad)}));
    EXPECT_EQ(dialogs.messages, (std::vector<test::ShownMessage>{{"Not a valid PE file!", ""}}));
    EXPECT_TRUE(closedFirst);
    EXPECT_FALSE(app->image.imageOpen);
    EXPECT_EQ(mainText(ids::kFileName).toStdString(), bad) << "as after a File > Open of it";
}

TEST_F(DropTest, OfSeveralFilesTheFirstOpensAndTheRestAreNotMentioned) {
    const std::string first = dir.write("first.exe", test::SampleImage());
    const std::string second = dir.write("second.exe", std::vector<std::uint8_t>(512, 0));
    EXPECT_TRUE(drop(window(), {FileUrl(first), FileUrl(second)}));
    EXPECT_EQ(app->image.imagePath, first);
    EXPECT_TRUE(dialogs.messages.empty());

    // A folder is no file: the first file after it is the one.
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_TRUE(drop(window(), {FileUrl(dir.file("folder")), FileUrl(second), FileUrl(first)}));
    EXPECT_EQ(dialogs.messages, (std::vector<test::ShownMessage>{{"Not a valid PE file!", ""}}));
}

TEST_F(DropTest, AFileAfterAFirstUrlThatIsNotALocalFileOpens) {
    const std::string path = dir.write("app.exe", test::SampleImage());
    for (const QUrl& first : {QUrl(QStringLiteral("https://example.com/other.exe")),
                              QUrl(QStringLiteral("sftp://host") + QString::fromStdString(path)), QUrl()}) {
        app->command(ids::kCmdClose);
        EXPECT_TRUE(drop(window(), {first, FileUrl(path)})) << first.toString().toStdString();
        EXPECT_EQ(app->image.imagePath, path);
        EXPECT_TRUE(app->image.imageOpen);
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DropTest, WhatIsNotALocalFileIsIgnored) {
    const std::string path = openImage(test::SampleImage());
    for (const QList<QUrl>& urls : {QList<QUrl>{QUrl(QStringLiteral("https://example.com/app.exe"))},
                                    QList<QUrl>{FileUrl(dir.path())}, QList<QUrl>{}}) {
        EXPECT_FALSE(drop(window(), urls)) << urls.value(0).toString().toStdString();
        EXPECT_FALSE(drop(app->client()->edit(ids::kFileName), urls));
    }
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(app->image.imagePath, path);
    EXPECT_EQ(mainText(ids::kFileName).toStdString(), path);
    EXPECT_EQ(sectionRows(), 4);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.requests.size(), 1u);
}

TEST_F(DropTest, ADroppedFileIsWatchedLikeAnOpenedOne) {
    const std::string path = dir.write("app.exe", test::SampleImage());
    ASSERT_TRUE(drop(window(), {FileUrl(path)}));
    test::OtherWriter cut([&] { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); });
    EXPECT_TRUE(QTest::qWaitFor([this] { return !app->image.imageOpen; }, 5000)) << "seen from the event loop";
    EXPECT_EQ(
        dialogs.messages,
        (std::vector<test::ShownMessage>{{"The file changed on disk while it was open. Korvane has closed it.", ""}}));
    EXPECT_TRUE(cut.finish());
}

}  // namespace
}  // namespace korvane
