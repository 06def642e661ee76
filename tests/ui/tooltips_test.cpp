// Texts cut by the size of their control show whole in its tooltip.

#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTreeView>

#include "platform/ui/cut_text_tips.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/tool_tip.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::AddImports;
using test::ImportEntry;
using test::PeBuilder;

using test::kNoTip;
using test::TipAt;

// An edit that tells where its cursor is drawn.
class ProbeEdit : public QLineEdit {
public:
    using QLineEdit::cursorRect;
    using QLineEdit::QLineEdit;

    // Whether QLineEdit itself scrolls `text` to show its end (and the cursor after it).
    bool scrollsToShowTheEnd(const QString& text) {
        setText(QString());
        grab();
        const int unscrolled = cursorRect().x();
        setText(text);
        setCursorPosition(static_cast<int>(text.size()));
        grab();  // the scroll is worked out when the edit is painted
        setCursorPosition(0);
        return cursorRect().x() < unscrolled;
    }
};

class ToolTipsTest : public test::AppTest {
protected:
    QTreeView* tree() const { return app->importViews().treeView; }
    views::ImportTreeModel* treeModel() const { return app->importViews().treeModel; }
    QModelIndex dll(int row) const { return treeModel()->index(row, 0, treeModel()->rootIndex()); }
    QString itemTip(QAbstractItemView* view, const QModelIndex& index) const {
        const QRect r = view->visualRect(index).intersected(view->viewport()->rect());
        return TipAt(view->viewport(), r.center());
    }
    void showPage(int index) {
        app->shell.tabControl->setCurrentIndex(index);
        QApplication::processEvents();
    }
};

TEST_F(ToolTipsTest, AnEditIsCutExactlyWhereItsTextStopsFitting) {
    // A twin of File Name: same window, font and size.
    QLineEdit* fileName = app->client()->edit(ids::kFileName);
    auto* edit = new ProbeEdit(app->client());
    edit->setGeometry(fileName->geometry());
    edit->show();
    for (const QChar c : {QChar('W'), QChar('i'), QChar('0')}) {
        QString fits;
        QString next(c);
        while (!edit->scrollsToShowTheEnd(next)) {
            fits = next;
            next += c;
            ASSERT_LT(next.size(), 400);
        }
        edit->setText(fits);
        EXPECT_FALSE(platform::TextIsCut(*edit)) << fits.size() << " of " << QString(c).toStdString();
        edit->setText(next);
        EXPECT_TRUE(platform::TextIsCut(*edit)) << next.size() << " of " << QString(c).toStdString();
    }
    edit->clear();
    EXPECT_FALSE(platform::TextIsCut(*edit));
}

TEST_F(ToolTipsTest, ALongPathAndTheMachineTextShowWholeInTheirTooltips) {
    const std::string path =
        openImage(test::SampleImage(), "a-rather-long-file-name-that-the-file-name-field-cannot-show-whole.exe");
    QLineEdit* fileName = app->client()->edit(ids::kFileName);
    ASSERT_TRUE(platform::TextIsCut(*fileName));
    EXPECT_EQ(TipAt(fileName, {5, 5}).toStdString(), path);
    EXPECT_EQ(fileName->geometry(), app->client()->baseUnits().toPixels(53, 17, 147, 14)) << "nothing is resized";

    showPage(0);
    QLineEdit* machine = app->peInfoPage()->edit(ids::kMachine);
    ASSERT_EQ(machine->text(), "14C-INTEL 80386 or better");
    ASSERT_TRUE(platform::TextIsCut(*machine)) << "66 dialog units do not hold it";
    EXPECT_EQ(TipAt(machine, {5, 5}), "14C-INTEL 80386 or better");

    // A text that fits brings no tooltip.
    EXPECT_EQ(TipAt(app->client()->edit(ids::kFileSize), {5, 5}), kNoTip);
    EXPECT_EQ(TipAt(app->peInfoPage()->edit(ids::kEntryPoint), {5, 5}), kNoTip);
}

// A file's name and the image's names are never read as markup: a name that
// looks like some shows as it is, and nothing it names is loaded.
TEST_F(ToolTipsTest, NamesThatLookLikeMarkupShowAsTheyAre) {
    const std::string dllName = "<img src=\"/etc/hostname\"><b>bold</b> and a tail too long for the tree.dll";
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    AddImports(pe, {{dllName, {ImportEntry::Name("<i>f</i>")}}}, 0x3000, 0x1000);
    const std::string path = openImage(pe.build(), "<b>bold &amp; a file name the field cannot show whole.exe");
    QLineEdit* fileName = app->client()->edit(ids::kFileName);
    ASSERT_TRUE(platform::TextIsCut(*fileName));
    EXPECT_EQ(TipAt(fileName, {5, 5}).toStdString(), path);
    showPage(2);
    tree()->expand(treeModel()->rootIndex());
    QApplication::processEvents();
    EXPECT_EQ(itemTip(tree(), dll(0)).toStdString(), dllName);
}

TEST_F(ToolTipsTest, ADllNameBeyondTheTreesEdgeShowsWholeAndAShortOneNot) {
    const std::string longName = "api-ms-win-core-processthreads-l1-1-2-with-a-long-tail.dll";
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    AddImports(pe, {{"a.dll", {ImportEntry::Name("f")}}, {longName, {ImportEntry::Name("ExitProcess")}}}, 0x3000,
               0x1000);
    openImage(pe.build());
    showPage(2);
    tree()->expand(treeModel()->rootIndex());
    QApplication::processEvents();
    EXPECT_EQ(itemTip(tree(), dll(1)).toStdString(), longName);
    EXPECT_EQ(itemTip(tree(), dll(0)), kNoTip);

    // Scrolled to its end, the long name is cut on the left, and so is the short one.
    tree()->horizontalScrollBar()->setValue(tree()->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(itemTip(tree(), dll(1)).toStdString(), longName);
    EXPECT_EQ(itemTip(tree(), dll(0)), "a.dll");
    EXPECT_EQ(tree()->geometry(), QRect(5, 5, 160, 210));
}

TEST_F(ToolTipsTest, AListCellShowsWholeOnceItsColumnIsTooNarrowOrRunsOffTheList) {
    openImage(test::SampleImage());
    showPage(1);
    platform::ReportListView* list = app->sectionPage()->sectionList();
    const QModelIndex name = list->model()->index(1, 0);  // .rdata
    EXPECT_EQ(itemTip(list, name), kNoTip);

    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.font = list->font();
    const auto needed = [&](const QModelIndex& index) {
        return list->itemDelegateForIndex(index)->sizeHint(option, index).width();
    };
    list->header()->resizeSection(0, needed(name));
    QApplication::processEvents();
    EXPECT_EQ(itemTip(list, name), kNoTip);
    list->header()->resizeSection(0, needed(name) - 1);
    QApplication::processEvents();
    EXPECT_EQ(itemTip(list, name), ".rdata");

    // The last column's text reaching the list's edge, and one pixel past it;
    // its column is wider than the text either way.
    list->header()->resizeSection(0, 60);
    const QModelIndex last = list->model()->index(1, 5);
    const int start = list->viewport()->width() - needed(last);
    list->header()->resizeSection(4,
                                  list->header()->sectionSize(4) + start - list->header()->sectionViewportPosition(5));
    list->header()->resizeSection(5, needed(last) + 20);
    QApplication::processEvents();
    ASSERT_EQ(list->header()->sectionViewportPosition(5), start);
    // The Characteristics cell names its flags; once cut, its whole text comes first.
    EXPECT_EQ(itemTip(list, last), "CNT_INITIALIZED_DATA\nMEM_READ");
    list->header()->resizeSection(4, list->header()->sectionSize(4) + 1);
    QApplication::processEvents();
    EXPECT_EQ(itemTip(list, last), "40000040\nCNT_INITIALIZED_DATA\nMEM_READ");
    EXPECT_EQ(itemTip(list, list->model()->index(1, 4)), kNoTip) << "the other numbers have no tooltip";
}

TEST_F(ToolTipsTest, TheCharacteristicsFieldNamesItsFlagsUntilTheImageIsClosed) {
    PeBuilder pe;
    pe.nt16(pe::kFileCharacteristics, 0x2142);  // DLL, 32BIT_MACHINE, EXECUTABLE_IMAGE and the unnamed bit 6
    openImage(pe.build());
    showPage(0);
    QLineEdit* field = app->peInfoPage()->edit(ids::kCharacteristics);
    const QPoint inside = field->rect().center();
    EXPECT_EQ(TipAt(field, inside), "EXECUTABLE_IMAGE\n32BIT_MACHINE\nDLL\nunknown bits 0x0040");
    app->command(ids::kCmdClose);
    EXPECT_EQ(TipAt(field, inside), kNoTip);
    openImage(PeBuilder().nt16(pe::kFileCharacteristics, 0).build(), "zero.exe");
    EXPECT_EQ(TipAt(field, inside), kNoTip) << "no flags, no names";
}

TEST_F(ToolTipsTest, TheThunkNameColumnShowsALongName) {
    const std::string longName = "AVeryLongImportedFunctionNameThatTheNameColumnCannotShow";
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    AddImports(pe, {{"K.dll", {ImportEntry::Name(longName), ImportEntry::Name("Beep")}}}, 0x3000, 0x1000);
    openImage(pe.build());
    showPage(2);
    tree()->expand(treeModel()->rootIndex());
    tree()->setCurrentIndex(dll(0));
    app->importPage()->showThunkWindow();
    QApplication::processEvents();
    platform::ReportListView* thunks = app->importViews().thunkList;
    EXPECT_EQ(itemTip(thunks, thunks->model()->index(0, 2)).toStdString(), longName);
    EXPECT_EQ(itemTip(thunks, thunks->model()->index(1, 2)), kNoTip);
}

// A tooltip stays on the screen: up to 1,024 characters of the text, then
// "…", in lines no wider than the screen; a text that fits stays as it is.
TEST_F(ToolTipsTest, ATooltipShowsAtMost1024CharactersInLinesThatFitTheScreen) {
    const QScreen* screen = app->mainWindow()->screen();
    const QFontMetricsF metrics(QToolTip::font());
    for (const int length : {platform::kToolTipCharacters, platform::kToolTipCharacters + 1}) {
        SCOPED_TRACE(length);
        const QString text(length, 'W');
        const QString tip = platform::CutTextTipText(text, screen);
        const QStringList lines = tip.split('\n');
        EXPECT_GT(lines.size(), 1);
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), screen->availableGeometry().width());
        EXPECT_EQ(QString(tip).remove('\n'), length > platform::kToolTipCharacters
                                                 ? text.left(platform::kToolTipCharacters) + QChar(0x2026)
                                                 : text);
    }
    EXPECT_EQ(platform::CutTextTipText("KERNEL32.dll", screen), "KERNEL32.dll");

    // Through a field: a DLL name of 4,000 characters, which the field cuts.
    const std::string dllName = std::string(4000, 'D') + ".dll";
    PeBuilder pe;
    pe.addSection({".text", 0x2000, 0x1000, 0x2000, 0x400, 0x60000020});
    AddImports(pe, {{dllName, {ImportEntry::Name("f")}}}, 0x3000, 0x1000);
    openImage(pe.build());
    clickTreeItem(dll(0));
    QLineEdit* field = app->importPage()->edit(ids::kDllName);
    QRect label;
    const QString tip = test::TipAt(field, {5, 5}, &label);
    EXPECT_EQ(QString(tip).remove('\n'), QString(platform::kToolTipCharacters, 'D') + QChar(0x2026));
    EXPECT_TRUE(screen->geometry().contains(label)) << label.width() << "x" << label.height();
}

}  // namespace
}  // namespace korvane
