// Ctrl+C and "Copy" in the lists, the tree and the edits.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "platform/ui/report_list_model.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::AddImports;
using test::ImportEntry;
using test::PeBuilder;

const QString kSectionHeaders =
    QStringLiteral("Name\tVirtual Size\tVirtual Offset\tRaw Size\tRaw Offset\tCharacteristics\n");
const QString kThunkHeaders = QStringLiteral("Hint/Name Array\tHint\tName\tImport Address Table\n");
const QString kUntouched = QStringLiteral("clipboard before");

std::vector<std::uint8_t> Image() {
    PeBuilder pe;
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x100, 0x2000, 0x200, 0x600, 0x40000040});
    pe.addSection({".data", 0x80, 0x4000, 0x200, 0x800, 0xC0000040});
    AddImports(pe,
               {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 5), ImportEntry::Name("GetModuleHandleA", 7)}},
                {"USER32.dll",
                 {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)},
                 0,
                 0,
                 std::vector<std::uint32_t>{0x77D50000}}},
               0x5000, 0x1000);
    return pe.build();
}

class CopyTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        QGuiApplication::clipboard()->setText(kUntouched);
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    platform::ReportListView* sectionList() const { return app->sectionPage()->sectionList(); }
    QTreeView* tree() const { return app->importViews().treeView; }
    platform::ReportListView* thunkList() const { return app->importViews().thunkList; }
    views::ImportTreeModel* treeModel() const { return app->importViews().treeModel; }
    QModelIndex dll(int row) const { return treeModel()->index(row, 0, treeModel()->rootIndex()); }

    void showPage(int index) {
        app->shell.tabControl->setCurrentIndex(index);
        QApplication::processEvents();
    }
    static void clickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, r.center());
    }
    static void choose(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QApplication::processEvents();
    }
    void selectDll(int row) {
        showPage(2);
        tree()->expand(treeModel()->rootIndex());
        tree()->setCurrentIndex(dll(row));
        QApplication::processEvents();
    }
};

TEST_F(CopyTest, SelectedSectionRowsCopyWithTheHeadersInRowOrder) {
    openImage(Image());
    showPage(1);
    clickRow(sectionList(), 2);
    clickRow(sectionList(), 0, Qt::ControlModifier);  // picked after the lower one: still copied first
    pressCopy(sectionList());
    EXPECT_EQ(clipboard(), kSectionHeaders +
                               ".text\t00001A1C\t00001000\t00000200\t00000400\t60000020\n"
                               ".data\t00000080\t00004000\t00000200\t00000800\tC0000040\n");

    clickRow(sectionList(), 1);
    pressCopy(sectionList());
    EXPECT_EQ(clipboard(), kSectionHeaders + ".rdata\t00000100\t00002000\t00000200\t00000600\t40000040\n");
}

TEST_F(CopyTest, NothingSelectedCopiesNothing) {
    openImage(Image());
    showPage(1);
    pressCopy(sectionList());
    EXPECT_EQ(clipboard(), kUntouched);
    showPage(2);
    pressCopy(tree());
    EXPECT_EQ(clipboard(), kUntouched);
    EXPECT_EQ(rightClick(tree()), nullptr);
    EXPECT_EQ(rightClick(thunkList()), nullptr);
}

TEST_F(CopyTest, TheSectionMenuHasCopyAfterDumpSection) {
    std::vector<int> dumped;
    app->sectionPage()->onDumpSection = [&](int i) { dumped.push_back(i); };
    openImage(Image());
    showPage(1);
    clickRow(sectionList(), 1);
    clickRow(sectionList(), 2, Qt::ShiftModifier);
    QMenu* menu = rightClick(sectionList());
    ASSERT_EQ(menu, app->sectionPage()->popupMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Dump Section");
    EXPECT_EQ(menu->actions()[0]->data().toInt(), ids::kCmdDumpSection);
    EXPECT_EQ(menu->actions()[1]->text(), "Copy");
    choose(menu, "Copy");
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(dumped.empty()) << "Copy dumps nothing";
    EXPECT_EQ(clipboard(), kSectionHeaders +
                               ".rdata\t00000100\t00002000\t00000200\t00000600\t40000040\n"
                               ".data\t00000080\t00004000\t00000200\t00000800\tC0000040\n");

    choose(rightClick(sectionList()), "Dump Section");
    EXPECT_EQ(dumped, std::vector<int>{1}) << "Dump Section is still the upper selected row";
}

TEST_F(CopyTest, SelectedThunkRowsCopyWithEmptyCellsKept) {
    openImage(Image());
    selectDll(1);
    QTest::mouseClick(app->importPage()->button(ids::kThunkButton), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(thunkList()->model()->rowCount(), 2);
    const QString nameEntry = app->importViews().thunkRows->cell(0, 0);
    thunkList()->selectAll();
    pressCopy(thunkList());
    const QString expected = kThunkHeaders + nameEntry + "\t000001BD\tMessageBoxA\t77D50000\n" + "80000010\t\t16\t\n";
    EXPECT_EQ(clipboard(), expected);

    QGuiApplication::clipboard()->setText(kUntouched);
    QMenu* menu = rightClick(thunkList());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    choose(menu, "Copy");
    EXPECT_EQ(clipboard(), expected);
}

TEST_F(CopyTest, ADllItemCopiesItsNameAndFunctionsAsTheTreeShowsThem) {
    openImage(Image());
    selectDll(0);
    pressCopy(tree());
    EXPECT_EQ(clipboard(), "KERNEL32.dll\nGetModuleHandleA\nExitProcess\n");

    tree()->expand(dll(1));
    tree()->setCurrentIndex(treeModel()->index(0, 0, dll(1)));
    pressCopy(tree());
    EXPECT_EQ(clipboard(), "16\n") << "a function item is its own line";

    tree()->setCurrentIndex(treeModel()->rootIndex());
    QMenu* menu = rightClick(tree());
    ASSERT_NE(menu, nullptr);
    choose(menu, "Copy");
    EXPECT_EQ(clipboard(),
              "Import Table\n"
              "\tKERNEL32.dll\n\t\tGetModuleHandleA\n\t\tExitProcess\n"
              "\tUSER32.dll\n\t\t16\n\t\tMessageBoxA\n");
}

TEST_F(CopyTest, AnEditCopiesItsSelectedTextAsUsual) {
    const std::string path = openImage(Image());
    QLineEdit* fileName = app->client()->edit(ids::kFileName);
    fileName->setFocus(Qt::OtherFocusReason);
    fileName->setSelection(0, 4);
    pressCopy(fileName);
    EXPECT_EQ(clipboard(), QString::fromLocal8Bit(path.substr(0, 4).c_str()));
}

}  // namespace
}  // namespace korvane
