// The RVA-to-offset converter on real widgets: focus by mouse and Tab,
// the check box, Close, and the pointer over Korvane's windows.

#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <vector>

#include "converter/hex_rva.h"
#include "platform/ui/images.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"

namespace korvane {
namespace {

using test::AppTest;

enum Page { kPeInfo = 0, kImports = 2 };

struct Field {
    Page page;
    int id;
};

const Field kRvaFields[] = {{kPeInfo, ids::kEntryPoint},
                            {kImports, ids::kOriginalFirstThunk},
                            {kImports, ids::kDescName},
                            {kImports, ids::kFirstThunk}};
const Field kOtherFields[] = {
    {kPeInfo, ids::kMachine},         {kPeInfo, ids::kNumberOfSections}, {kPeInfo, ids::kSizeOfOptionalHeader},
    {kPeInfo, ids::kCharacteristics}, {kPeInfo, ids::kSectionAlignment}, {kPeInfo, ids::kFileAlignment},
    {kPeInfo, ids::kSizeOfImage},     {kPeInfo, ids::kSizeOfHeaders},    {kPeInfo, ids::kImageBase},
    {kImports, ids::kDllName},        {kImports, ids::kTimeDateStamp},   {kImports, ids::kForwarderChain}};

// Two cursors look the same: the same shape, and for a drawn one the same
// pixels and hotspot.
bool SameCursor(const QCursor& a, const QCursor& b) {
    if (a.shape() != b.shape()) return false;
    if (a.shape() != Qt::BitmapCursor) return true;
    return a.hotSpot() == b.hotSpot() && a.bitmap().toImage() == b.bitmap().toImage() &&
           a.mask().toImage() == b.mask().toImage();
}

class ConverterTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    }

    // The example section (VirtualAddress 0x1000, SizeOfRawData 0x600,
    // PointerToRawData 0x400) and one imported DLL.
    static std::vector<std::uint8_t> ExampleImage() {
        test::PeBuilder pe;
        pe.addSection({".text", 0x600, 0x1000, 0x600, 0x400, 0x60000020});
        pe.nt32(0x28, 0x1234);
        test::AddImports(pe, {{"KERNEL32.dll", {test::ImportEntry::Name("ExitProcess", 5)}}}, 0x3000, 0x1000);
        return pe.build();
    }
    void openExample() {
        openImage(ExampleImage());
        ASSERT_TRUE(app->image.imageOpen);
    }

    QCheckBox* box() const { return app->client()->checkBox(ids::kConverterCheckBox); }
    void clickBox() {
        QTest::mouseClick(box(), Qt::LeftButton);
        QApplication::processEvents();
    }
    void modeOn() {
        openExample();
        clickBox();
        ASSERT_TRUE(app->converterState.converterMode);
    }

    platform::TemplateWindow* page(Page p) const {
        return p == kPeInfo ? static_cast<platform::TemplateWindow*>(app->peInfoPage()) : app->importPage();
    }
    QLineEdit* field(const Field& f) const { return page(f.page)->edit(f.id); }
    // Shows the field's page and puts `text` into the field, without focusing it.
    QLineEdit* show(const Field& f, const QString& text) {
        app->shell.tabControl->setCurrentIndex(f.page);
        QLineEdit* e = field(f);
        e->setText(text);
        return e;
    }
    void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
        QApplication::processEvents();
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), mods);
        QApplication::processEvents();
    }
    // Takes the focus somewhere that never converts: the File Name field.
    void focusElsewhere() { click(app->client()->edit(ids::kFileName)); }
    void setShown(const QString& original, const QString& offset) {
        app->client()->edit(ids::kOriginalRva)->setText(original);
        app->client()->edit(ids::kOffset)->setText(offset);
    }
    std::pair<QString, QString> shown() const { return {mainText(ids::kOriginalRva), mainText(ids::kOffset)}; }
    using Shown = std::pair<QString, QString>;
};

TEST_F(ConverterTest, ClickingIntoEachRvaFieldShowsItsTextAndOffset) {
    modeOn();
    const std::pair<const char*, const char*> cases[] = {
        {"00001234", "00000634"}, {"00001010", "00000410"}, {"000015ff", "000009FF"}, {"00003000", "00001000"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(kRvaFields[i].id);
        focusElsewhere();
        QLineEdit* e = show(kRvaFields[i], cases[i].first);
        click(e);
        ASSERT_EQ(QApplication::focusWidget(), e);
        EXPECT_EQ(shown(), Shown(cases[i].first, cases[i].second));
        EXPECT_EQ(e->text(), cases[i].first) << "the field itself is left alone";
    }
}

TEST_F(ConverterTest, TabbingIntoEachRvaFieldConverts) {
    modeOn();
    for (const Field& f : kRvaFields) {
        SCOPED_TRACE(f.id);
        QLineEdit* e = show(f, "00001234");
        click(e);
        key(Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), e);
        setShown({}, {});
        key(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), e);
        EXPECT_EQ(shown(), Shown("00001234", "00000634"));
        key(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_NE(QApplication::focusWidget(), e);
        setShown({}, {});
        key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), e);
        EXPECT_EQ(shown(), Shown("00001234", "00000634"));
    }
}

TEST_F(ConverterTest, TheOtherFieldsNeverConvertInEitherMode) {
    openExample();
    for (bool on : {false, true}) {
        if (on) clickBox();
        ASSERT_EQ(app->converterState.converterMode, on);
        setShown("kept", "kept too");
        for (const Field& f : kOtherFields) {
            SCOPED_TRACE(f.id);
            click(show(f, "00001234"));
            ASSERT_EQ(QApplication::focusWidget(), field(f));
            EXPECT_EQ(shown(), Shown("kept", "kept too"));
        }
        if (!on) {
            for (const Field& f : kRvaFields) {
                SCOPED_TRACE(f.id);
                focusElsewhere();
                click(show(f, "00001234"));
                EXPECT_EQ(shown(), Shown("kept", "kept too")) << "the mode is off";
            }
        }
    }
}

TEST_F(ConverterTest, AnEmptyOriginalFirstThunkKeepsThePreviousConversion) {
    modeOn();
    click(show(kRvaFields[0], "00001234"));
    ASSERT_EQ(shown(), Shown("00001234", "00000634"));
    QLineEdit* oft = show(kRvaFields[1], "");
    click(oft);
    ASSERT_EQ(QApplication::focusWidget(), oft);
    EXPECT_EQ(shown(), Shown("00001234", "00000634"));
}

TEST_F(ConverterTest, ClickingIntoTheFocusedFieldConvertsNothingUntilItIsTabbedBackInto) {
    modeOn();
    QLineEdit* e = show(kRvaFields[0], "00001234");
    click(e);
    ASSERT_EQ(shown(), Shown("00001234", "00000634"));
    e->selectAll();
    QTest::keyClicks(e, "00001300");
    click(e);
    EXPECT_EQ(shown(), Shown("00001234", "00000634")) << "editing and clicking in the field";
    key(Qt::Key_Tab);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), e);
    EXPECT_EQ(shown(), Shown("00001300", "00000700"));
}

TEST_F(ConverterTest, AMenuClosingOverTheFocusedFieldConvertsNothing) {
    modeOn();
    QLineEdit* e = show(kRvaFields[0], "00001234");
    click(e);
    setShown("kept", "kept");
    // The field's own context menu, closed again at once.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(4, 4), e->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(e, &menuEvent);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::qWait(20);
    EXPECT_EQ(shown(), Shown("kept", "kept"));
    // The menu is no reason to skip the next real focus change.
    app->mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app->mainWindow(); }));
    focusElsewhere();
    setShown({}, {});
    click(e);
    EXPECT_EQ(shown(), Shown("00001234", "00000634"));
}

TEST_F(ConverterTest, LeavingTheMenuBarsKeyboardModeHandsTheFieldItsFocusBackWithoutConverting) {
    modeOn();
    QMenuBar* bar = app->mainWindow()->menuBar();
    QMenu* file = bar->actions()[0]->menu();
    const auto tapAlt = [this] {
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        QApplication::processEvents();
    };
    struct Way {
        const char* what;
        std::function<void()> enter, leave;
    };
    const Way ways[] = {
        {"F10, Escape", [this] { key(Qt::Key_F10); }, [this] { key(Qt::Key_Escape); }},
        {"Alt, Escape", tapAlt, [this] { key(Qt::Key_Escape); }},
        {"F10, F10", [this] { key(Qt::Key_F10); }, [this] { key(Qt::Key_F10); }},
        {"Alt, the File menu opened and closed, Escape", tapAlt,
         [&] {
             key(Qt::Key_Down);
             ASSERT_TRUE(file->isVisible());
             QTest::keyClick(file, Qt::Key_Escape);
             key(Qt::Key_Escape);
         }},
    };
    for (const Field& f : kRvaFields) {
        for (const Way& way : ways) {
            SCOPED_TRACE(testing::Message() << f.id << ": " << way.what);
            QLineEdit* e = show(f, "00001234");
            focusElsewhere();
            click(e);
            ASSERT_EQ(shown(), Shown("00001234", "00000634"));
            // Typed while it has the focus: converts only once it gains it again.
            e->selectAll();
            QTest::keyClicks(e, "00001300");
            way.enter();
            ASSERT_EQ(QApplication::focusWidget(), bar);
            ASSERT_EQ(bar->activeAction(), bar->actions()[0]);
            way.leave();
            ASSERT_EQ(QApplication::focusWidget(), e) << "the focus is back in the field";
            EXPECT_EQ(shown(), Shown("00001234", "00000634")) << "and nothing converted";
            // Gaining the focus for real still converts, the typed text now.
            key(Qt::Key_Tab);
            ASSERT_NE(QApplication::focusWidget(), e);
            key(Qt::Key_Tab, Qt::ShiftModifier);
            ASSERT_EQ(QApplication::focusWidget(), e);
            EXPECT_EQ(shown(), Shown("00001300", "00000700"));
        }
    }
}

TEST_F(ConverterTest, AnAboutBoxChosenInTheMenuBarsKeyboardModeGivesTheFocusBackWithAConversion) {
    modeOn();
    QLineEdit* e = show(kRvaFields[0], "00001234");
    click(e);
    setShown({}, {});
    QMenuBar* bar = app->mainWindow()->menuBar();
    key(Qt::Key_F10);
    key(Qt::Key_Right);
    ASSERT_EQ(bar->activeAction(), bar->actions()[1]);
    key(Qt::Key_Return);
    ASSERT_EQ(app->aboutBoxes().size(), 1);
    QWidget* about = app->aboutBoxes().front();
    about->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == about; }));
    EXPECT_EQ(shown(), Shown("", "")) << "the menu handing the focus back converts nothing";
    about->close();
    app->mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app->mainWindow(); }));
    ASSERT_EQ(QApplication::focusWidget(), e);
    EXPECT_EQ(shown(), Shown("00001234", "00000634")) << "the window getting it back does";
}

TEST_F(ConverterTest, TheWindowGettingTheFocusBackConverts) {
    modeOn();
    QLineEdit* e = show(kRvaFields[0], "00001234");
    click(e);
    setShown({}, {});
    app->command(ids::kCmdAbout);
    ASSERT_EQ(app->aboutBoxes().size(), 1);
    QWidget* about = app->aboutBoxes().front();
    about->activateWindow();
    // A dialog counts as active with its owner, so wait for the application's view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == about; }));
    EXPECT_NE(QApplication::focusWidget(), e);
    EXPECT_EQ(shown(), Shown("", ""));
    app->mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app->mainWindow(); }));
    ASSERT_EQ(QApplication::focusWidget(), e);
    EXPECT_EQ(shown(), Shown("00001234", "00000634"));
}

TEST_F(ConverterTest, TheTextIsShownAsReadAndAnRvaInNoSectionSaysSo) {
    modeOn();
    const Field& ep = kRvaFields[0];
    const std::tuple<const char*, const char*, std::string> cases[] = {
        {"0000123456", "0000123456", "00000634"},
        {"0000123456789ABCDEF0123", "0000123456789ABCDEF", "00000634"},
        {"0000123G", "0000123G", "00000630"},
        {"1234", "1234", "00000634"},
        {"00009000", "00009000", std::string(converter::kNoSectionText)},
        {"\xE9t\xE9", "\xE9t\xE9", "FFFFFDD9"},  // Latin-1 text stays one character per byte
    };
    for (const auto& [text, original, offset] : cases) {
        SCOPED_TRACE(text);
        focusElsewhere();
        click(show(ep, QString::fromLatin1(text)));
        EXPECT_EQ(shown(), Shown(QString::fromLatin1(original), QString::fromLatin1(offset.c_str())));
    }
}

TEST_F(ConverterTest, TheBoxWithNoImageUnchecksItselfAndNothingConverts) {
    clickBox();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(app->converterState.converterMode);
    for (QWidget* w : app->classCursor.windows()) EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    click(show(kRvaFields[0], "00001234"));
    EXPECT_EQ(shown(), Shown("", ""));
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_Space);
    EXPECT_FALSE(box()->isChecked()) << "by keyboard too";
    EXPECT_FALSE(app->converterState.converterMode);
}

TEST_F(ConverterTest, TheBoxSwitchesTheModeWhileAnImageIsOpen) {
    openExample();
    clickBox();
    EXPECT_TRUE(box()->isChecked());
    EXPECT_TRUE(app->converterState.converterMode);
    clickBox();
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(app->converterState.converterMode);
    click(show(kRvaFields[0], "00001234"));
    EXPECT_EQ(shown(), Shown("", ""));
}

TEST_F(ConverterTest, CloseWithTheModeOnSwitchesItOffAndEmptiesTheFields) {
    modeOn();
    click(show(kRvaFields[0], "00001234"));
    ASSERT_EQ(shown(), Shown("00001234", "00000634"));
    app->command(ids::kCmdClose);
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(app->converterState.converterMode);
    EXPECT_EQ(shown(), Shown("", ""));
    for (QWidget* w : app->classCursor.windows()) EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    focusElsewhere();
    click(show(kRvaFields[0], "00001234"));
    EXPECT_EQ(shown(), Shown("", ""));
}

TEST_F(ConverterTest, OpeningAnotherFileWithTheModeOnLeavesItOff) {
    modeOn();
    openImage(ExampleImage(), "other.exe");
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(app->converterState.converterMode);
    for (QWidget* w : app->classCursor.windows()) EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ConverterTest, TheModeSetsThePointerOfEveryDialogWindowAlsoThoseMadeLater) {
    app->command(ids::kCmdAbout);  // made before the mode is switched on
    modeOn();
    app->command(ids::kCmdAbout);  // and one made while it is on
    // The pages not shown yet are made now, while it is on, as a tab's first click makes them.
    std::vector<QWidget*> pages(app->shell.pageWindows.begin(), app->shell.pageWindows.end());
    const QList<QWidget*> windows = app->classCursor.windows();
    EXPECT_TRUE(windows.contains(app->mainWindow()));
    for (QWidget* p : pages) EXPECT_TRUE(windows.contains(p));
    ASSERT_EQ(app->aboutBoxes().size(), 2);
    for (QWidget* b : app->aboutBoxes()) EXPECT_TRUE(windows.contains(b));

    const QCursor sight = platform::ConverterCursor();
    for (QWidget* w : windows) EXPECT_TRUE(SameCursor(w->cursor(), sight)) << w->metaObject()->className();
    // Labels and group boxes show the window's pointer; buttons and the check box keep the arrow.
    for (QWidget* label : app->peInfoPage()->staticWidgets()) EXPECT_TRUE(SameCursor(label->cursor(), sight));
    EXPECT_EQ(box()->cursor().shape(), Qt::ArrowCursor);

    clickBox();
    for (QWidget* w : app->classCursor.windows()) EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ConverterTest, TheTreeTheMenuBarAndTheTabControlKeepTheirOwnPointer) {
    modeOn();
    const QCursor sight = platform::ConverterCursor();
    platform::TabControl* tabs = app->shell.tabControl;
    QTreeView* tree = app->importViews().treeView;
    // Where the pointer actually is: over the tree's items, its frame, the
    // bar, the tab control's frame beside and below the tabs, and its tabs.
    for (QWidget* w :
         std::initializer_list<QWidget*>{tree, tree->viewport(), app->mainWindow()->menuBar(), tabs, tabs->tabBar()})
        EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << w->metaObject()->className();
    // The pages inside the tab control still show the window class pointer.
    for (QWidget* p : app->shell.pageWindows) EXPECT_TRUE(SameCursor(p->cursor(), sight));
    EXPECT_TRUE(SameCursor(app->client()->cursor(), sight)) << "the main window's bare area";
}

TEST_F(ConverterTest, TheRvaFieldsNeverShowTheIBeamAndTheOtherEditsDo) {
    openExample();
    for (bool on : {false, true}) {
        if (on) clickBox();
        ASSERT_EQ(app->converterState.converterMode, on);
        for (const Field& f : kRvaFields) {
            SCOPED_TRACE(f.id);
            QLineEdit* e = field(f);
            EXPECT_TRUE(SameCursor(e->cursor(), page(f.page)->cursor())) << "the page's pointer";
            EXPECT_NE(e->cursor().shape(), Qt::IBeamCursor);
            // Qt gives a line edit its I-beam back on some changes; it does not stick.
            e->setReadOnly(true);
            e->setReadOnly(false);
            e->setCursor(Qt::IBeamCursor);
            EXPECT_TRUE(SameCursor(e->cursor(), page(f.page)->cursor()));
        }
        for (const Field& f : kOtherFields) EXPECT_EQ(field(f)->cursor().shape(), Qt::IBeamCursor) << f.id;
    }
}

// The picture of cursor 105 as its two bit planes: bitmap 1 / mask 1 black,
// 0 / 1 white, 0 / 0 clear, 1 / 0 inverting.
TEST(ConverterCursor, IsASightWithAnInvertingHotspot) {
    const QCursor c = platform::ConverterCursor();
    ASSERT_EQ(c.shape(), Qt::BitmapCursor);
    EXPECT_EQ(c.hotSpot(), QPoint(15, 16));
    const QImage bits = c.bitmap().toImage();
    const QImage mask = c.mask().toImage();
    ASSERT_EQ(bits.size(), QSize(32, 32));
    ASSERT_EQ(mask.size(), QSize(32, 32));
    const auto one = [](const QImage& plane, int x, int y) { return plane.pixelColor(x, y) == QColor(Qt::black); };
    enum Px { kClear, kBlack, kWhite, kInvert };
    const auto at = [&](int x, int y) {
        const bool b = one(bits, x, y), m = one(mask, x, y);
        return m ? (b ? kBlack : kWhite) : (b ? kInvert : kClear);
    };
    int inverting = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) inverting += at(x, y) == kInvert;
    EXPECT_EQ(inverting, 1);
    EXPECT_EQ(at(15, 16), kInvert);
    // The ring, 19 pixels across, outlined in white on both sides.
    for (auto [x, y] : {std::pair{6, 16}, {24, 16}, {15, 7}, {15, 25}}) EXPECT_EQ(at(x, y), kBlack) << x << "," << y;
    for (auto [x, y] : {std::pair{5, 16}, {25, 16}, {15, 6}, {15, 26}, {8, 13}, {22, 13}})
        EXPECT_EQ(at(x, y), kWhite) << x << "," << y;
    // Bars from the ring inward, and a clear gap around the centre.
    for (int x = 7; x <= 11; ++x) EXPECT_EQ(at(x, 16), kBlack) << x;
    for (int y = 20; y <= 24; ++y) EXPECT_EQ(at(15, y), kBlack) << y;
    for (int d = 1; d <= 3; ++d) {
        EXPECT_EQ(at(15 - d, 16), kClear);
        EXPECT_EQ(at(15 + d, 16), kClear);
        EXPECT_EQ(at(15, 16 - d), kClear);
        EXPECT_EQ(at(15, 16 + d), kClear);
    }
    for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {3, 16}, {15, 3}}) EXPECT_EQ(at(x, y), kClear);
}

}  // namespace
}  // namespace korvane
