// Pages not in view are made when their tab is first shown: a start makes
// the first page alone, and a page first shown after an open shows what it
// would have shown had it been there at the open.

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/open_controller.h"
#include "app/page_registry.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/dump_sample.h"
#include "views/diff/differences_window.h"
#include "views/layout/layout_page.h"
#include "views/layout/layout_picture.h"
#include "views/signature/signature_page.h"

namespace korvane {
namespace {

// Every text a page shows: its fields and the items of its lists and trees,
// two levels deep; of the layout, the shapes of its picture.
QStringList ShownTexts(QWidget* page) {
    QStringList out;
    if (auto* layout = qobject_cast<views::LayoutPage*>(page)) {
        layout->picture()->setView(layout->picture()->view());
        out << QString::number(layout->picture()->scene().rects.size());
    }
    for (const QLineEdit* edit : page->findChildren<QLineEdit*>()) out << edit->text();
    for (const QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) {
        const QAbstractItemModel* model = view->model();
        if (!model) continue;
        const auto walk = [&](const QModelIndex& parent, int depth, const auto& self) -> void {
            out << QString::number(model->rowCount(parent));
            for (int r = 0; r < model->rowCount(parent); ++r) {
                for (int c = 0; c < model->columnCount(parent); ++c)
                    out << model->index(r, c, parent).data().toString();
                if (depth < 2) self(model->index(r, 0, parent), depth + 1, self);
            }
        };
        walk({}, 0, walk);
    }
    return out;
}

class PageMakingTest : public test::AppTest {
protected:
    std::size_t pageCount() const { return app::Pages().size(); }
    bool made(std::size_t index) const { return app->shell.pageWindows.made(index) != nullptr; }
    void showTab(std::size_t index) {
        app->shell.tabControl->setCurrentIndex(static_cast<int>(index));
        QApplication::processEvents();
    }
    // The image with sections and imports, and the one with exports.
    std::string openSample(bool exports) {
        return exports ? openImage(test::ExportSampleImage(), "exports.dll")
                       : openImage(test::DumpSampleImage(), "sample.exe");
    }
};

TEST_F(PageMakingTest, AStartMakesOnlyThePageInViewAndEveryTabIsThere) {
    EXPECT_EQ(app->shell.tabControl->count(), static_cast<int>(pageCount()));
    ASSERT_TRUE(made(0));
    EXPECT_TRUE(app->shell.pageWindows.made(0)->isVisible());
    for (std::size_t i = 1; i < pageCount(); ++i) EXPECT_FALSE(made(i)) << app::Pages()[i].key;
    // An open and a close pass the pages not made by, and make none.
    openSample(false);
    ASSERT_TRUE(app->image.imageOpen);
    app->command(ids::kCmdClose);
    for (std::size_t i = 1; i < pageCount(); ++i) EXPECT_FALSE(made(i)) << app::Pages()[i].key;
}

TEST_F(PageMakingTest, APageFirstShownAfterAnOpenShowsWhatItShowsWhenMadeBefore) {
    for (const bool exports : {false, true}) {
        for (std::size_t i = 1; i < pageCount(); ++i) {
            SCOPED_TRACE(std::string(app::Pages()[i].key) + (exports ? " exports" : " imports"));
            // Shown, then the image opened: the page was there at the open.
            app = std::make_unique<app::Application>(dialogs, [](int) {});
            app->show();
            showTab(i);
            openSample(exports);
            ASSERT_TRUE(app->image.imageOpen);
            QApplication::processEvents();
            const QStringList before = ShownTexts(app->shell.pageWindows[i]);

            // The image opened, then the page first shown.
            app = std::make_unique<app::Application>(dialogs, [](int) {});
            app->show();
            openSample(exports);
            ASSERT_TRUE(app->image.imageOpen);
            ASSERT_FALSE(made(i));
            showTab(i);
            ASSERT_TRUE(made(i));
            EXPECT_TRUE(app->shell.pageWindows.made(i)->isVisible());
            EXPECT_FALSE(app->shell.pageWindows.made(0)->isVisible());
            EXPECT_EQ(ShownTexts(app->shell.pageWindows[i]), before);
            EXPECT_TRUE(dialogs.messages.empty());
        }
    }
}

TEST_F(PageMakingTest, APageFirstShownAfterACloseIsEmptyAndAPageIsMadeOnce) {
    for (std::size_t i = 1; i < pageCount(); ++i) {
        SCOPED_TRACE(app::Pages()[i].key);
        app = std::make_unique<app::Application>(dialogs, [](int) {});
        app->show();
        const QStringList fresh = ShownTexts(app->shell.pageWindows[i]);
        app = std::make_unique<app::Application>(dialogs, [](int) {});
        app->show();
        openSample(i == 3);
        app->command(ids::kCmdClose);
        ASSERT_FALSE(app->image.imageOpen);
        showTab(i);
        QWidget* page = app->shell.pageWindows.made(i);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(ShownTexts(page), fresh);
        // Shown again after other tabs and another open: the same page.
        showTab(0);
        openSample(i == 3);
        showTab(i);
        EXPECT_EQ(app->shell.pageWindows.made(i), page);
        // The sample has no resources to show.
        if (app::Pages()[i].key != "resources") {
            EXPECT_NE(ShownTexts(page), fresh) << "filled by the open it was there for";
        }
    }
}

// A page registered once is a page of the compared image's window too, made
// there from the same record when its tab is first shown, after the fill, and
// showing what the main window's page shows of the same file.
TEST_F(PageMakingTest, EveryRegisteredPageIsInBothWindowsAndTheComparedOneMakesItWhenShown) {
    // The signature page hashes between events while shown: both are let finish.
    const auto settled = [](QWidget* page) {
        if (auto* signature = qobject_cast<views::SignaturePage*>(page)) {
            EXPECT_TRUE(QTest::qWaitFor([signature] { return !signature->computing(); }, 60000));
        }
        return ShownTexts(page).join(u'\n').toStdString();
    };
    for (const bool exports : {false, true}) {
        SCOPED_TRACE(exports ? "exports" : "imports");
        app = std::make_unique<app::Application>(dialogs, [](int) {});
        app->show();
        const std::string path = openSample(exports);
        dialogs.choose(path);
        app->command(ids::kCmdCompareWith);
        QApplication::processEvents();
        app::ComparedWindow* b = app->comparedWindow();
        ASSERT_NE(b, nullptr);
        platform::TabControl* tabs = b->client()->tabControl(ids::kTabControl);
        ASSERT_EQ(tabs->count(), static_cast<int>(pageCount()));
        ASSERT_NE(b->pages().made(0), nullptr);
        for (std::size_t i = 1; i < pageCount(); ++i) EXPECT_EQ(b->pages().made(i), nullptr) << app::Pages()[i].key;
        for (std::size_t i = 0; i < pageCount(); ++i) {
            const app::PageRecord& record = app::Pages()[i];
            SCOPED_TRACE(std::string(record.key));
            EXPECT_EQ(tabs->tabText(static_cast<int>(i)).toStdString(), record.title);
            tabs->setCurrentIndex(static_cast<int>(i));
            app->showPage(record.key);
            QApplication::processEvents();
            QWidget* mine = app->page(record.key);
            QWidget* theirs = b->pages().made(i);
            ASSERT_NE(theirs, nullptr);
            EXPECT_EQ(b->page(record.key), theirs);
            EXPECT_TRUE(theirs->isVisible());
            EXPECT_STREQ(theirs->metaObject()->className(), mine->metaObject()->className());
            EXPECT_EQ(settled(theirs), settled(mine));
        }
        EXPECT_TRUE(dialogs.messages.empty());
    }
}

// Pages add their steps when made, in any order; steps of one order still run
// by page, as they would had every page been made at the start.
TEST(PageListOrder, StepsOfOneOrderRunByPageWhicheverWasMadeFirst) {
    PageList steps;
    std::vector<std::string> ran;
    const auto note = [&ran](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    steps.setOwner(7);
    steps.addClear(clear_order::kSignature, note("7 first"));
    steps.addClear(clear_order::kSignature, note("7 second"));
    steps.setOwner(PageList::kNoOwner);
    steps.addClear(clear_order::kSectionList, note("window"));
    steps.setOwner(6);
    steps.addClear(clear_order::kLayout, note("6"));
    steps.addFill(fill_order::kLayout, note("fill 6"));
    steps.setOwner(2);
    steps.addClear(clear_order::kImportTree, note("2"));
    steps.clearAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"2", "6", "7 first", "7 second", "window"}));
    ran.clear();
    steps.fillOwner(7);
    steps.fillOwner(6);
    EXPECT_EQ(ran, (std::vector<std::string>{"fill 6"}));
}

// The Differences window too waits for the first comparison (or whoever asks for it).
TEST_F(PageMakingTest, AStartMakesNoDifferencesWindowAndItIsMadeOnce) {
    EXPECT_TRUE(app->mainWindow()->findChildren<views::DifferencesWindow*>().isEmpty());
    openSample(false);
    app->command(ids::kCmdClose);
    EXPECT_TRUE(app->mainWindow()->findChildren<views::DifferencesWindow*>().isEmpty()) << "a close ends no comparison";
    views::DifferencesWindow* window = app->differencesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(app->differencesWindow(), window);
    EXPECT_EQ(app->mainWindow()->findChildren<views::DifferencesWindow*>().size(), 1);
    EXPECT_TRUE(app->classCursor.windows().contains(window));
}

}  // namespace
}  // namespace korvane
