#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>
#include <functional>

#include "app/page_registry.h"
#include "dump/options.h"
#include "dump/parts.h"
#include "model/directories/directory_nodes.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

using test::AppTest;

// A page is registered once: its key names korvane-dump's part of it, under
// the same title, which --only takes; a page of several structures (the
// Directories page) has one part per structure, each under the structure's
// title, in the page's order. No page stands without its parts, no part
// names a page that is not there, and no structure of the page lacks its part.
TEST_F(AppTest, EveryPageIsAPartOfKorvaneDumpUnderItsTitle) {
    const std::vector<std::uint8_t> bytes = test::PeBuilder().build();
    const model::Image sample(ByteView(bytes.data(), bytes.size()));
    for (const app::PageRecord& page : app::Pages()) {
        SCOPED_TRACE(std::string(page.key));
        std::vector<const dump::PartRecord*> parts;
        for (const dump::PartRecord& p : dump::Parts())
            if (p.page.empty() ? p.key == page.key : p.page.view() == page.key) parts.push_back(&p);
        ASSERT_FALSE(parts.empty()) << "a page with no part in korvane-dump";
        if (page.key == "directories") {
            const std::vector<model::DirectoryNode> nodes = model::DirectoryNodes(sample);
            ASSERT_EQ(parts.size(), nodes.size()) << "one part per structure of the page";
            for (std::size_t i = 0; i < parts.size(); ++i) {
                EXPECT_EQ(std::string_view(parts[i]->title), nodes[i].title) << "in the page's order";
                EXPECT_TRUE(parts[i]->byDefault);
            }
        } else {
            // The page's own part first, under its key and title; any more
            // (the hashes beside the signature) name the page they are of.
            EXPECT_EQ(std::string_view(parts[0]->key), page.key);
            EXPECT_EQ(std::string_view(parts[0]->title), page.title);
            for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i]->page.view(), page.key);
        }
        for (const dump::PartRecord* part : parts) {
            EXPECT_EQ(dump::ParseOptions({"--only", std::string(part->key), "a.exe"}).parts, part->bit);
            EXPECT_NE(dump::HelpText().find(std::string(part->key)), std::string::npos);
        }
    }
    for (const dump::PartRecord& p : dump::Parts()) {
        const std::string_view of = p.page.empty() ? p.key.view() : p.page.view();
        bool registered = false;
        for (const app::PageRecord& page : app::Pages()) registered |= page.key == of;
        EXPECT_TRUE(registered) << p.key.view() << ": a part of a page that is not there";
    }
}

TEST_F(AppTest, StartsWithThePeInfoPageShownAndEveryFieldEmpty) {
    EXPECT_EQ(app->mainWindow()->windowTitle(), "Korvane v 0.1 by Tesmer");
    auto* tabs = app->shell.tabControl;
    // One tab per registered page, in its order; the first four as they always were.
    const auto pages = app::Pages();
    ASSERT_EQ(tabs->count(), static_cast<int>(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(tabs->tabText(static_cast<int>(i)).toStdString(), pages[i].title);
        EXPECT_EQ(app->page(pages[i].key), app->shell.pageWindows[i]);
    }
    EXPECT_EQ(tabs->tabText(0), "PE Info");
    EXPECT_EQ(tabs->tabText(1), "Section Headers");
    EXPECT_EQ(tabs->tabText(2), "Import Table");
    EXPECT_EQ(tabs->tabText(3), "Export Table");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(app->shell.visiblePage, 0);
    EXPECT_TRUE(app->peInfoPage()->isVisible());
    EXPECT_FALSE(app->sectionPage()->isVisible());
    EXPECT_FALSE(app->importPage()->isVisible());
    EXPECT_FALSE(app->exportPage()->isVisible());
    for (int id : {ids::kFileName, ids::kFileSize, ids::kOriginalRva, ids::kOffset}) EXPECT_EQ(mainText(id), "");
    // Every field of the window and its pages holds nothing before anything
    // is typed, not even a greyed hint.
    const auto fields = app->mainWindow()->findChildren<QLineEdit*>();
    EXPECT_EQ(fields.size(), 32);  // 4 in the main window, 10 + 6 + 12 on the pages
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

TEST_F(AppTest, TheMenuHasFileWithItsEntriesAndAboutOnTheBar) {
    const auto actions = app->mainWindow()->menuBar()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "File");
    ASSERT_NE(actions[0]->menu(), nullptr);
    QStringList items;
    for (QAction* a : actions[0]->menu()->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Open", "Close", "Compare with\u2026", "-", "Exit"}));
    QList<int> commands;
    for (QAction* a : actions[0]->menu()->actions())
        if (!a->isSeparator()) commands << a->data().toInt();
    EXPECT_EQ(commands, (QList<int>{ids::kCmdOpen, ids::kCmdClose, ids::kCmdCompareWith, ids::kCmdExit}));
    EXPECT_EQ(actions[1]->text(), "About");
    EXPECT_EQ(actions[1]->menu(), nullptr) << "About acts at once";
}

TEST_F(AppTest, SwitchingTabsShowsExactlyThePageOfTheSelectedTab) {
    for (int index : {2, 1, 3, 1, 0, 2, 3, 0, 1}) {
        app->shell.tabControl->setCurrentIndex(index);
        ASSERT_EQ(app->shell.visiblePage, index);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(app->shell.pageWindows[static_cast<std::size_t>(p)]->isVisible(), p == index);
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
    static int last() { return static_cast<int>(app::Pages().size()) - 1; }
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
        for (int p = 0; p < last() + 1; ++p)
            EXPECT_EQ(app->shell.pageWindows[static_cast<std::size_t>(p)]->isVisible(), p == index) << p;
    }
};

TEST_F(TabKeys, ClickingATabFocusesTheTabControlAndLeftRightThenSwitchPagesWithoutWrapping) {
    ASSERT_EQ(QApplication::focusWidget(), app->client()->edit(ids::kFileName));
    QSignalSpy switches(tabs(), &platform::TabControl::selectionChanged);
    clickTab(1);
    EXPECT_TRUE(tabs()->tabBar()->hasFocus()) << "the click takes the keyboard focus";
    expectPage(1);
    for (int page = 2; page <= last(); ++page) {
        press(Qt::Key_Right);
        expectPage(page);
    }
    press(Qt::Key_Right);  // the last tab: stays put
    expectPage(last());
    for (int page = last() - 1; page >= 0; --page) press(Qt::Key_Left);
    expectPage(0);
    press(Qt::Key_Left);  // the first tab: stays put
    expectPage(0);
    EXPECT_TRUE(tabs()->tabBar()->hasFocus());
    const int switches0 = 1 + (last() - 1) + last();
    EXPECT_EQ(switches.count(), switches0) << "one page switch per change, none at the ends";
    // Clicking the tab already shown takes the focus too, and switches nothing.
    app->client()->edit(ids::kFileSize)->setFocus();
    clickTab(0);
    EXPECT_TRUE(tabs()->tabBar()->hasFocus());
    EXPECT_EQ(switches.count(), switches0);
    // A click on the bare area of a page moves no focus to the tab control.
    app->client()->edit(ids::kFileSize)->setFocus();
    QTest::mouseClick(app->peInfoPage(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(QApplication::focusWidget(), app->client()->edit(ids::kFileSize));
}

TEST_F(TabKeys, TheFocusedTabShowsAFocusMarkOnceAKeyIsPressedAndNotAfterAClick) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    QTabBar* bar = tabs()->tabBar();
    const auto shot = [bar] { return bar->grab().toImage(); };
    const QImage unfocused = shot();
    clickTab(1);
    ASSERT_TRUE(bar->hasFocus());
    clickTab(0);
    const QImage clicked = shot();
    EXPECT_EQ(clicked, unfocused) << "no mark after a click";

    // A key that moves nowhere (the first tab) shows the mark, on that tab alone.
    press(Qt::Key_Left);
    expectPage(0);
    const QImage keyed = shot();
    ASSERT_NE(keyed, clicked) << "the mark shows once a key is pressed";
    const QRect tab = bar->tabRect(0);
    for (int y = 0; y < keyed.height(); ++y)
        for (int x = 0; x < keyed.width(); ++x)
            if (keyed.pixel(x, y) != clicked.pixel(x, y)) {
                ASSERT_TRUE(tab.contains(QPoint(x, y) / keyed.devicePixelRatio())) << x << "," << y;
            }
    // It moves with the focused tab as keys step through the tabs, a click
    // hides it again, and it goes with the focus.
    press(Qt::Key_Right);
    expectPage(1);
    const QImage keyedOnTab1 = shot();
    app->client()->edit(ids::kFileSize)->setFocus();
    QApplication::processEvents();
    const QImage tab1Unfocused = shot();
    EXPECT_NE(keyedOnTab1, tab1Unfocused);
    clickTab(1);
    EXPECT_EQ(shot(), tab1Unfocused);
    press(Qt::Key_Right);
    expectPage(2);
    press(Qt::Key_Left);
    EXPECT_EQ(shot(), keyedOnTab1);
    app->client()->edit(ids::kFileSize)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(shot(), tab1Unfocused);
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

class MenuKeys : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    }
    QMenuBar* bar() const { return app->mainWindow()->menuBar(); }
    QMenu* fileMenu() const { return bar()->actions()[0]->menu(); }
    QLineEdit* fileName() const { return app->client()->edit(ids::kFileName); }
    static void key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
        QApplication::processEvents();
    }
    static void tapAlt() {
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        QApplication::processEvents();
    }
    void expectKeyboardMode() const {
        EXPECT_EQ(QApplication::focusWidget(), bar());
        EXPECT_EQ(bar()->activeAction(), bar()->actions()[0]) << "the first menu is highlighted";
        EXPECT_FALSE(fileMenu()->isVisible()) << "and not opened";
    }
};

TEST_F(MenuKeys, F10AndALoneAltHighlightTheFirstMenuDownOpensItAndEscapeLeaves) {
    const std::function<void()> enter[] = {[] { key(Qt::Key_F10); }, [] { tapAlt(); }};
    for (std::size_t i = 0; i < std::size(enter); ++i) {
        SCOPED_TRACE(i == 0 ? "F10" : "Alt");
        fileName()->setFocus();
        enter[i]();
        expectKeyboardMode();
        key(Qt::Key_Right);
        EXPECT_EQ(bar()->activeAction(), bar()->actions()[1]);
        key(Qt::Key_Left);
        key(Qt::Key_Down);
        EXPECT_TRUE(fileMenu()->isVisible()) << "Down opens it";
        QTest::keyClick(fileMenu(), Qt::Key_Escape);
        QApplication::processEvents();
        expectKeyboardMode();  // the menu closes, the bar stays highlighted
        key(Qt::Key_Escape);
        EXPECT_EQ(QApplication::focusWidget(), fileName()) << "Escape gives the focus back";
        EXPECT_EQ(bar()->activeAction(), nullptr);
        EXPECT_FALSE(exitCode.has_value());
    }
    // Pressed again, the key that entered the mode leaves it.
    enter[0]();
    expectKeyboardMode();
    enter[0]();
    EXPECT_EQ(QApplication::focusWidget(), fileName());
}

TEST_F(MenuKeys, OnlyThePlainKeysEnterTheMode) {
    fileName()->setFocus();
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier}) {
        key(Qt::Key_F10, m);
        EXPECT_EQ(QApplication::focusWidget(), fileName()) << m;
    }
    // Alt held while another key is pressed is no lone Alt.
    QTest::keyPress(fileName(), Qt::Key_Alt);
    QTest::keyClick(fileName(), Qt::Key_Left, Qt::AltModifier);
    QTest::keyRelease(fileName(), Qt::Key_Alt);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), fileName());
    EXPECT_EQ(bar()->activeAction(), nullptr);
}

TEST_F(MenuKeys, AltWithALetterTypesNothingIntoAnEdit) {
    fileName()->setFocus();
    QTest::keyClicks(fileName(), "ab");
    for (char c : std::string("fFa1 ")) {
        QTest::keyPress(fileName(), Qt::Key_Alt);
        QTest::keyClick(fileName(), c, Qt::AltModifier);
        QTest::keyRelease(fileName(), Qt::Key_Alt);
        QApplication::processEvents();
        SCOPED_TRACE(c);
        EXPECT_EQ(fileName()->text(), "ab");
        EXPECT_EQ(QApplication::focusWidget(), fileName()) << "and enters no menu";
    }
    QTest::keyClick(fileName(), 'f');
    EXPECT_EQ(fileName()->text(), "abf") << "without Alt the letter is typed";
}

}  // namespace
}  // namespace korvane
