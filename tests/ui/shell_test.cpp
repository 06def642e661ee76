#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>

#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

using test::AppTest;

TEST_F(AppTest, StartsWithThePeInfoPageShownAndEveryFieldEmpty) {
    EXPECT_EQ(app->mainWindow()->windowTitle(), "Korvane v 0.1 by Tesmer");
    auto* tabs = app->shell.tabControl;
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "PE Info");
    EXPECT_EQ(tabs->tabText(1), "Section Headers");
    EXPECT_EQ(tabs->tabText(2), "Import Table");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(app->shell.visiblePage, 0);
    EXPECT_TRUE(app->peInfoPage()->isVisible());
    EXPECT_FALSE(app->sectionPage()->isVisible());
    EXPECT_FALSE(app->importPage()->isVisible());
    for (int id : {ids::kFileName, ids::kFileSize, ids::kOriginalRva, ids::kOffset}) EXPECT_EQ(mainText(id), "");
    // Every field of the window and its pages holds nothing before anything
    // is typed, not even a greyed hint.
    const auto fields = app->mainWindow()->findChildren<QLineEdit*>();
    EXPECT_EQ(fields.size(), 20);
    for (const QLineEdit* field : fields) {
        EXPECT_EQ(field->displayText(), "") << field->property("controlId").toInt();
        EXPECT_EQ(field->placeholderText(), "") << field->property("controlId").toInt();
    }
    EXPECT_FALSE(app->client()->checkBox(ids::kConverterCheckBox)->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), app->client()->edit(ids::kFileName));
}

TEST_F(AppTest, TheMainWindowIsFixedAndFollowsItsTemplate) {
    auto* w = app->mainWindow();
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    const auto& units = app->client()->baseUnits();
    EXPECT_EQ(app->client()->size(), QSize(units.toPixelsX(331), units.toPixelsY(258)));
    QWidget* tab = app->client()->control(ids::kTabControl);
    EXPECT_EQ(tab->geometry(), units.toPixels(7, 45, 318, 168));
    EXPECT_EQ(app->client()->control(ids::kOffset)->geometry(), units.toPixels(250, 233, 62, 14));
    EXPECT_EQ(app->peInfoPage()->geometry(), units.toPixels(3, 25, 305, 132));
    EXPECT_EQ(app->client()->edit(ids::kFileName)->accessibleName(), "File Name:");
    EXPECT_EQ(app->client()->edit(ids::kOffset)->accessibleName(), "Offset:");
}

TEST_F(AppTest, TheMenuHasFileWithFourEntriesAndAboutOnTheBar) {
    const auto actions = app->mainWindow()->menuBar()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "File");
    ASSERT_NE(actions[0]->menu(), nullptr);
    QStringList items;
    for (QAction* a : actions[0]->menu()->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Open", "Close", "-", "Exit"}));
    EXPECT_EQ(actions[1]->text(), "About");
    EXPECT_EQ(actions[1]->menu(), nullptr) << "About acts at once";
}

TEST_F(AppTest, SwitchingTabsShowsExactlyThePageOfTheSelectedTab) {
    for (int index : {2, 1, 1, 0, 2, 0, 1}) {
        app->shell.tabControl->setCurrentIndex(index);
        ASSERT_EQ(app->shell.visiblePage, index);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(app->shell.pageWindows[static_cast<std::size_t>(p)]->isVisible(), p == index);
    }
}

TEST_F(AppTest, CloseWithNoImageDoesNothing) {
    app->command(ids::kCmdClose);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(app->image.imageOpen);
}

TEST_F(AppTest, EnterAndEscapeDoNothingInTheMainWindow) {
    QTest::keyClick(app->client()->edit(ids::kFileName), Qt::Key_Return);
    QTest::keyClick(app->client()->edit(ids::kFileName), Qt::Key_Escape);
    QTest::keyClick(app->mainWindow(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_FALSE(exitCode.has_value());
}

TEST_F(AppTest, ExitAndClosingTheWindowEndWithCodeZeroAlsoWithAnImageOpen) {
    openImage(test::SampleImage());
    ASSERT_TRUE(app->image.imageOpen);
    app->command(ids::kCmdExit);
    EXPECT_EQ(exitCode, 0);
    exitCode.reset();
    app->mainWindow()->close();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(app->image.imageOpen) << "the image is not closed first";
}

TEST_F(AppTest, EachAboutCommandAddsABoxAndEscapeDoesNotCloseOne) {
    app->command(ids::kCmdAbout);
    app->command(ids::kCmdAbout);
    QApplication::processEvents();
    auto boxes = app->aboutBoxes();
    ASSERT_EQ(boxes.size(), 2);
    QWidget* box = boxes[0];
    EXPECT_EQ(box->windowTitle(), "About..");
    EXPECT_EQ(box->parentWidget(), app->mainWindow());
    EXPECT_EQ(box->pos(), app->client()->mapToGlobal(QPoint(0, 0)));
    bool sawGroup = false, sawMail = false;
    for (QWidget* w : box->findChildren<QWidget*>()) {
        if (auto* g = qobject_cast<QGroupBox*>(w)) sawGroup |= g->title() == "Korvane 1.0 by Tesmer";
        if (auto* l = qobject_cast<QLabel*>(w)) sawMail |= l->text().endsWith("@example.org");
    }
    EXPECT_TRUE(sawGroup);
    EXPECT_TRUE(sawMail);

    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(app->aboutBoxes().size(), 2);
    box->close();
    QApplication::processEvents();
    EXPECT_EQ(app->aboutBoxes().size(), 1);
}

TEST_F(AppTest, OpenShowsPathAndSizeAndCloseEmptiesThem) {
    const std::string path = openImage(test::PeBuilder().fileSize(4096).build());
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(mainText(ids::kFileName).toStdString(), path);
    EXPECT_EQ(mainText(ids::kFileSize), "00001000");
    app->command(ids::kCmdClose);
    EXPECT_FALSE(app->image.imageOpen);
    EXPECT_EQ(mainText(ids::kFileName), "");
    EXPECT_EQ(mainText(ids::kFileSize), "");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

using test::AppTest;

TEST_F(AppTest, TheAboutNoteHasThreeLinesAndFitsItsLabel) {
    app->command(ids::kCmdAbout);
    QApplication::processEvents();
    QLabel* note = nullptr;
    for (QLabel* l : app->aboutBoxes().at(0)->findChildren<QLabel*>())
        if (l->text().count('\n') == 2) note = l;
    ASSERT_NE(note, nullptr);
    EXPECT_LE(note->heightForWidth(note->width()), note->height()) << "the note is cut off";
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

class TabKeys : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    }
    platform::TabControl* tabs() const { return app->shell.tabControl; }
    void clickTab(int index) {
        QTest::mouseClick(tabs()->tabBar(), Qt::LeftButton, {}, tabs()->tabBar()->tabRect(index).center());
        QApplication::processEvents();
    }
    void press(Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
    }
    void expectPage(int index) const {
        EXPECT_EQ(tabs()->currentIndex(), index);
        EXPECT_EQ(app->shell.visiblePage, index);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(app->shell.pageWindows[static_cast<std::size_t>(p)]->isVisible(), p == index) << p;
    }
};

TEST_F(TabKeys, ClickingATabFocusesTheTabControlAndLeftRightThenSwitchPagesWithoutWrapping) {
    ASSERT_EQ(QApplication::focusWidget(), app->client()->edit(ids::kFileName));
    QSignalSpy switches(tabs(), &platform::TabControl::selectionChanged);
    clickTab(1);
    EXPECT_TRUE(tabs()->tabBar()->hasFocus()) << "the click takes the keyboard focus";
    expectPage(1);
    press(Qt::Key_Right);
    expectPage(2);
    press(Qt::Key_Right);  // the last tab: stays put
    expectPage(2);
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    expectPage(0);
    press(Qt::Key_Left);  // the first tab: stays put
    expectPage(0);
    EXPECT_TRUE(tabs()->tabBar()->hasFocus());
    EXPECT_EQ(switches.count(), 4) << "one page switch per change, none at the ends";
    // Clicking the tab already shown takes the focus too, and switches nothing.
    app->client()->edit(ids::kFileSize)->setFocus();
    clickTab(0);
    EXPECT_TRUE(tabs()->tabBar()->hasFocus());
    EXPECT_EQ(switches.count(), 4);
    // A click on the bare area of a page moves no focus to the tab control.
    app->client()->edit(ids::kFileSize)->setFocus();
    QTest::mouseClick(app->peInfoPage(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(QApplication::focusWidget(), app->client()->edit(ids::kFileSize));
}

TEST_F(TabKeys, TheTabControlIsNoTabStop) {
    QWidget* start = app->client()->edit(ids::kFileName);
    QWidget* w = start;
    do {
        EXPECT_FALSE(w == tabs()->tabBar() && (w->focusPolicy() & Qt::TabFocus));
        w = w->nextInFocusChain();
    } while (w != start);
    EXPECT_EQ(tabs()->tabBar()->focusPolicy(), Qt::ClickFocus);
}

}  // namespace
}  // namespace korvane
