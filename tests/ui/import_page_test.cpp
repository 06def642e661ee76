#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

#include "pe/number_text.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/tool_tip.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::AddImports;
using test::DllSpec;
using test::ImportEntry;
using test::PeBuilder;

constexpr int kFields[] = {ids::kDllName,        ids::kOriginalFirstThunk, ids::kTimeDateStamp,
                           ids::kForwarderChain, ids::kDescName,           ids::kFirstThunk};

class ImportPage : public test::AppTest {
protected:
    views::ImportTablePage* page() const { return app->importPage(); }
    QTreeView* tree() const { return app->importViews().treeView; }
    views::ImportTreeModel* model() const { return app->importViews().treeModel; }
    QWidget* thunkWindow() const { return app->importViews().thunkWindow; }
    platform::ReportListModel* rows() const { return app->importViews().thunkRows; }

    QModelIndex root() const { return model()->index(0, 0); }
    QModelIndex dll(int row) const { return model()->index(row, 0, root()); }
    QStringList childTexts(const QModelIndex& parent) const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(parent); ++r) out << model()->index(r, 0, parent).data().toString();
        return out;
    }
    QStringList fields() const {
        QStringList out;
        for (int id : kFields) out << page()->controlText(id);
        return out;
    }
    QList<QStringList> rowTexts() const {
        QList<QStringList> out;
        for (int r = 0; r < rows()->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < 4; ++c) row << rows()->cell(r, c);
            out << row;
        }
        return out;
    }
};

// Two DLLs; KERNEL32 with names and hints, USER32 with a name and ordinal 16.
std::vector<std::uint8_t> Sample(test::ImportLayout* layout = nullptr) {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    const auto L = AddImports(
        pe,
        {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 5), ImportEntry::Name("GetModuleHandleA", 7)}, 0x11, 0x22},
         {"USER32.dll",
          {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)},
          0,
          0xFFFFFFFF,
          std::vector<std::uint32_t>{0x77D50000}},
         {"empty.dll", {}}},
        0x3000, 0x1000);
    if (layout) *layout = L;
    return pe.build();
}

TEST_F(ImportPage, IsBuiltWithItsTreeRootAndHiddenThunkWindow) {
    EXPECT_EQ(tree()->parentWidget(), page());
    EXPECT_EQ(tree()->geometry(), QRect(5, 5, 160, 210));
    EXPECT_EQ(tree()->focusPolicy() & Qt::TabFocus, 0) << "the tree is no tab stop";
    EXPECT_TRUE(tree()->isHeaderHidden());
    EXPECT_TRUE(tree()->rootIsDecorated());
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(root().data().toString(), "Import Table");
    EXPECT_EQ(model()->rowCount(root()), 0);
    EXPECT_FALSE(root().data(Qt::DecorationRole).value<QIcon>().isNull());

    ASSERT_NE(thunkWindow(), nullptr);
    EXPECT_TRUE(thunkWindow()->isWindow());
    EXPECT_FALSE(thunkWindow()->isVisible());
    EXPECT_EQ(thunkWindow()->windowTitle(), "");
    EXPECT_TRUE(app->classCursor.windows().contains(thunkWindow()));
    platform::ReportListView* list = app->importViews().thunkList;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("controlId").toInt(), ids::kThunkList);
    const QStringList headers{"Hint/Name Array", "Hint", "Name", "Import Address Table"};
    const int widths[] = {110, 65, 110, 120};
    ASSERT_EQ(rows()->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(rows()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        EXPECT_EQ(list->header()->sectionSize(c), widths[c]);
    }
}

TEST_F(ImportPage, AnOpenFillsTheTreeCollapsedWithNothingSelected) {
    openImage(Sample());
    EXPECT_EQ(childTexts(QModelIndex()), QStringList{"Import Table"});
    EXPECT_FALSE(tree()->isExpanded(root()));
    EXPECT_TRUE(model()->hasChildren(root())) << "the root shows its expand button";
    EXPECT_FALSE(tree()->currentIndex().isValid());
    EXPECT_TRUE(tree()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(childTexts(root()), (QStringList{"KERNEL32.dll", "USER32.dll", "empty.dll"}));
    EXPECT_EQ(childTexts(dll(0)), (QStringList{"GetModuleHandleA", "ExitProcess"}));
    EXPECT_EQ(childTexts(dll(1)), (QStringList{"16", "MessageBoxA"}));
    EXPECT_FALSE(model()->hasChildren(dll(2)));
    EXPECT_EQ(app->model.nt().importDirectoryRva(), 0x3000u);
}

TEST_F(ImportPage, SelectingADllFillsTheFieldsAndRowsWhileTheThunkWindowIsHidden) {
    test::ImportLayout L;
    openImage(Sample(&L));
    clickTreeItem(dll(1));
    EXPECT_EQ(fields(),
              (QStringList{"USER32.dll", QString::fromStdString(Hex8(L.originalFirstThunk[1])), "00000000", "FFFFFFFF",
                           QString::fromStdString(Hex8(L.name[1])), QString::fromStdString(Hex8(L.firstThunk[1]))}));
    EXPECT_FALSE(thunkWindow()->isVisible());
    EXPECT_EQ(thunkWindow()->windowTitle(), "USER32.dll");
    const QList<QStringList> rowsNow = rowTexts();
    ASSERT_EQ(rowsNow.size(), 2);
    EXPECT_EQ(rowsNow[0].mid(1), (QStringList{"000001BD", "MessageBoxA", "77D50000"}));
    EXPECT_EQ(rowsNow[1], (QStringList{"80000010", "", "16", ""}));

    // The button shows it; closing it hides it; the button shows it unchanged again.
    QTest::mouseClick(page()->button(ids::kThunkButton), Qt::LeftButton);
    EXPECT_TRUE(thunkWindow()->isVisible());
    EXPECT_TRUE(app->importViews().thunkList->isVisible());
    EXPECT_TRUE(thunkWindow()->close());
    EXPECT_FALSE(thunkWindow()->isVisible());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_FALSE(exitCode.has_value());
    QTest::mouseClick(page()->button(ids::kThunkButton), Qt::LeftButton);
    EXPECT_TRUE(thunkWindow()->isVisible());
    EXPECT_EQ(rowTexts(), rowsNow);
    EXPECT_EQ(thunkWindow()->windowTitle(), "USER32.dll");
    // Switching pages neither hides nor shows it.
    for (int tab : {0, 1, 2}) {
        app->shell.tabControl->setCurrentIndex(tab);
        EXPECT_TRUE(thunkWindow()->isVisible()) << tab;
    }
    thunkWindow()->close();
    for (int tab : {0, 2}) {
        app->shell.tabControl->setCurrentIndex(tab);
        EXPECT_FALSE(thunkWindow()->isVisible()) << tab;
    }
}

TEST_F(ImportPage, SelectingTheRootAFunctionOrAChildlessDllChangesNothing) {
    openImage(Sample());
    clickTreeItem(dll(0));
    const QStringList before = fields();
    const QList<QStringList> rowsBefore = rowTexts();
    ASSERT_EQ(before[0], "KERNEL32.dll");
    for (const QModelIndex& index : {root(), model()->index(0, 0, dll(1)), dll(2), model()->index(1, 0, dll(0))}) {
        clickTreeItem(index);
        EXPECT_EQ(fields(), before) << index.data().toString().toStdString();
        EXPECT_EQ(rowTexts(), rowsBefore);
        EXPECT_EQ(thunkWindow()->windowTitle(), "KERNEL32.dll");
    }
}

// The expand/collapse button in front of an item, as a mouse reaches it.
QPoint ButtonOf(QTreeView* tree, const QModelIndex& index) {
    const QRect r = tree->visualRect(index);
    return {r.left() - tree->indentation() / 2, r.center().y()};
}

TEST_F(ImportPage, CollapsingAParentOfTheSelectedItemSelectsTheParentLikeAnyOtherSelection) {
    openImage(Sample());
    clickTreeItem(dll(1));
    ASSERT_EQ(fields()[0], "USER32.dll");
    const QModelIndex function = model()->index(0, 0, dll(0));
    clickTreeItem(function);
    ASSERT_EQ(fields()[0], "USER32.dll") << "a function item shows nothing";
    tree()->expand(dll(1));

    // The other DLL's button: the selection is not beneath it and stays.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, ButtonOf(tree(), dll(1)));
    ASSERT_FALSE(tree()->isExpanded(dll(1)));
    EXPECT_EQ(tree()->currentIndex(), function);
    EXPECT_EQ(fields()[0], "USER32.dll");

    // The selected function's own DLL: the selection moves up to it and fills its fields.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, ButtonOf(tree(), dll(0)));
    ASSERT_FALSE(tree()->isExpanded(dll(0)));
    EXPECT_EQ(tree()->currentIndex(), dll(0));
    EXPECT_EQ(tree()->selectionModel()->selectedIndexes(), QModelIndexList{dll(0)});
    EXPECT_EQ(fields()[0], "KERNEL32.dll");
    EXPECT_EQ(thunkWindow()->windowTitle(), "KERNEL32.dll");
    EXPECT_EQ(rows()->rowCount(), 2);

    // The root over a selected function two levels down: the root, which shows nothing.
    clickTreeItem(model()->index(1, 0, dll(1)));
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, ButtonOf(tree(), root()));
    ASSERT_FALSE(tree()->isExpanded(root()));
    EXPECT_EQ(tree()->currentIndex(), root());
    EXPECT_EQ(tree()->selectionModel()->selectedIndexes(), QModelIndexList{root()});
    EXPECT_EQ(fields()[0], "KERNEL32.dll");
}

TEST_F(ImportPage, TheSelectedItemCannotBeDeselected) {
    openImage(Sample());
    clickTreeItem(dll(0));
    const auto stillSelected = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(tree()->currentIndex(), dll(0));
        EXPECT_EQ(tree()->selectionModel()->selectedIndexes(), QModelIndexList{dll(0)});
    };
    const QPoint at = tree()->visualRect(dll(0)).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    stillSelected("Ctrl+click");
    QTest::keyClick(tree(), Qt::Key_Space, Qt::ControlModifier);
    stillSelected("Ctrl+Space");
    // Below the last item: nothing is hit, nothing changes.
    const QRect last = tree()->visualRect(dll(2));
    ASSERT_LT(last.bottom() + 5, tree()->viewport()->height());
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 5));
    stillSelected("a click on no item");
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(last.center().x(), last.bottom() + 5));
    stillSelected("a Ctrl+click on no item");
    // Ctrl+click on another item moves the selection there, as a plain click does.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, tree()->visualRect(dll(1)).center());
    EXPECT_EQ(tree()->selectionModel()->selectedIndexes(), QModelIndexList{dll(1)});
    EXPECT_EQ(fields()[0], "USER32.dll");
}

TEST_F(ImportPage, TheSelectedItemIsHighlightedOnlyWhileTheTreeHasTheFocus) {
    openImage(Sample());
    ASSERT_TRUE(QTest::qWaitForWindowActive(app->mainWindow()));
    clickTreeItem(dll(0));
    ASSERT_TRUE(tree()->hasFocus());
    const QColor highlight = tree()->palette().color(QPalette::Active, QPalette::Highlight);
    // How many pixels of the selected item's row show the highlight colour.
    const auto highlighted = [&] {
        const QImage shot = tree()->viewport()->grab().toImage();
        const QRect item = tree()->visualRect(dll(0)).intersected(tree()->viewport()->rect());
        int n = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x) {
                const QColor c(shot.pixel(QPoint(x, y) * shot.devicePixelRatio()));
                n += std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                         std::abs(c.blue() - highlight.blue()) <=
                     24;
            }
        return n;
    };
    EXPECT_GT(highlighted(), 20);

    // Away to another field, as by a click: still selected, no longer shown.
    QTest::mouseClick(app->client()->edit(ids::kFileName), Qt::LeftButton);
    ASSERT_FALSE(tree()->hasFocus());
    EXPECT_EQ(highlighted(), 0);
    EXPECT_EQ(tree()->currentIndex(), dll(0));
    EXPECT_EQ(page()->controlText(ids::kDllName), QStringLiteral("KERNEL32.dll"));

    // Back into the tree: shown again.
    clickTreeItem(dll(0));
    EXPECT_GT(highlighted(), 20);
}

TEST_F(ImportPage, TwoDllItemsWithOneNameBothShowTheFirstDescriptor) {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0});
    AddImports(pe, {{"K.dll", {ImportEntry::Name("One")}, 1}, {"K.dll", {ImportEntry::Name("Two")}, 2}});
    openImage(pe.build());
    for (int d : {1, 0, 1}) {
        clickTreeItem(dll(d));
        EXPECT_EQ(page()->controlText(ids::kTimeDateStamp), "00000001");
        ASSERT_EQ(rows()->rowCount(), 1);
        EXPECT_EQ(rows()->cell(0, 2), "One");
    }
}

TEST_F(ImportPage, CloseEmptiesFieldsListAndTreeButKeepsTheCaptionAndWindow) {
    openImage(Sample());
    clickTreeItem(dll(0));
    page()->showThunkWindow();
    app->command(ids::kCmdClose);
    EXPECT_EQ(fields(), QStringList(6, QString()));
    EXPECT_EQ(rows()->rowCount(), 0);
    EXPECT_EQ(thunkWindow()->windowTitle(), "KERNEL32.dll");
    EXPECT_TRUE(thunkWindow()->isVisible());
    EXPECT_EQ(childTexts(QModelIndex()), QStringList{"Import Table"});
    EXPECT_EQ(model()->rowCount(root()), 0);
}

TEST_F(ImportPage, TheTreesOwnChangesDuringACloseNeverReachTheReleasedImage) {
    openImage(Sample());
    clickTreeItem(dll(0));
    // As the tree empties it may move its current item on to another DLL (a
    // native tree does); at that moment the image is gone.
    int changesWhileResetting = 0;
    QObject::connect(model(), &QAbstractItemModel::modelAboutToBeReset, page(), [&] {
        if (!app->image.resetting) return;
        EXPECT_FALSE(app->image.imageOpen);
        tree()->setCurrentIndex(dll(1));
        ++changesWhileResetting;
    });
    const int rootBefore = app->importViews().rootItem;
    app->command(ids::kCmdClose);
    EXPECT_EQ(changesWhileResetting, 1);
    EXPECT_EQ(fields(), QStringList(6, QString())) << "the handler ran on a released image";
    EXPECT_EQ(rows()->rowCount(), 0);
    EXPECT_EQ(thunkWindow()->windowTitle(), "KERNEL32.dll");
    EXPECT_NE(app->importViews().rootItem, rootBefore) << "a new root";
    EXPECT_FALSE(tree()->currentIndex().isValid() && model()->hasChildren(tree()->currentIndex()));
}

TEST_F(ImportPage, TheButtonShowsAnEmptyThunkWindowWithNoImageOpen) {
    QTest::mouseClick(page()->button(ids::kThunkButton), Qt::LeftButton);
    EXPECT_TRUE(thunkWindow()->isVisible());
    EXPECT_EQ(rows()->rowCount(), 0);
    EXPECT_EQ(thunkWindow()->windowTitle(), "");
}

TEST_F(ImportPage, TheFirstCellCanBeEditedButTheEditIsNotKept) {
    openImage(Sample());
    clickTreeItem(dll(1));
    page()->showThunkWindow();
    platform::ReportListView* list = app->importViews().thunkList;
    const QModelIndex cell = rows()->index(1, 0);
    EXPECT_TRUE(rows()->flags(cell) & Qt::ItemIsEditable);
    EXPECT_FALSE(rows()->flags(rows()->index(1, 2)) & Qt::ItemIsEditable);
    list->setCurrentIndex(cell);
    list->edit(cell);
    QApplication::processEvents();
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit*>(editor));
    // Before anything is typed it holds the cell's text, all of it selected,
    // so typing replaces it.
    EXPECT_EQ(static_cast<QLineEdit*>(editor)->text(), "80000010");
    EXPECT_EQ(static_cast<QLineEdit*>(editor)->selectedText(), "80000010");
    QTest::keyClicks(editor, "changed");
    EXPECT_EQ(static_cast<QLineEdit*>(editor)->text(), "changed");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(rows()->cell(1, 0), "80000010");
}

TEST_F(ImportPage, AThunkRowIsSelectedOnlyOnItsFirstCell) {
    openImage(Sample());
    clickTreeItem(dll(1));
    page()->showThunkWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(thunkWindow()));
    platform::ReportListView* list = app->importViews().thunkList;
    const auto selected = [&] { return list->selectionModel()->selectedRows().size(); };
    const auto at = [&](int row, int column) { return list->visualRect(rows()->index(row, column)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(1, 2));
    EXPECT_EQ(selected(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(1, 0));
    EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{rows()->index(1, 0)});
    EXPECT_EQ(rows()->cell(1, 0), "80000010") << "a first click edits nothing";
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, at(0, 3));
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at(0, 3));
    EXPECT_EQ(selected(), 0);
}

TEST_F(ImportPage, ASecondImageShowsOnlyItsOwnDlls) {
    openImage(Sample());
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0});
    AddImports(pe, {{"only.dll", {ImportEntry::Ordinal(3)}}});
    openImage(pe.build(), "second.exe");
    EXPECT_EQ(childTexts(root()), QStringList{"only.dll"});
    EXPECT_EQ(childTexts(dll(0)), QStringList{"3"});
    EXPECT_FALSE(tree()->isExpanded(root()));
    EXPECT_FALSE(tree()->currentIndex().isValid());
}

TEST_F(ImportPage, AnImportTableTooLargeToShowEndsWithANotice) {
    // 70,000 descriptors, more than are ever shown, all naming one small DLL.
    PeBuilder pe;
    const std::uint32_t n = 70'000, va = 0x1000, raw = 0x400, size = 20 * (n + 1) + 16;
    std::vector<std::uint8_t> section(size, 0);
    const std::uint32_t table = 20 * (n + 1), name = table + 8;
    for (std::uint32_t d = 0; d < n; ++d)
        for (auto [at, v] : {std::pair{0u, va + table}, std::pair{12u, va + name}})
            for (int i = 0; i < 4; ++i) section[20 * d + at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    section[table] = 1, section[table + 3] = 0x80;  // ordinal 1
    section[name] = 'D';
    pe.addSection({".idata", size, va, size, raw, 0}).putBytes(raw, section).nt32(pe::kImportDirectoryRva, va);
    openImage(pe.build());
    const int count = model()->rowCount(root());
    ASSERT_EQ(count, 65536 + 1);
    const QModelIndex notice = dll(count - 1);
    EXPECT_EQ(notice.data().toString(), QString::fromLatin1(imports::kImportsLeftOutText.data()));
    EXPECT_FALSE(model()->hasChildren(notice));
    clickTreeItem(dll(0));
    const QStringList before = fields();
    clickTreeItem(notice);
    EXPECT_EQ(fields(), before);
}

// A 64-bit image's table entries have sixteen digits: the columns that hold
// them fit the widest, with every digit of it shown. A 32-bit image's
// columns are as they always were; a column the user sized stays so from
// one image to the next of the same width.
TEST_F(ImportPage, TheEntryColumnsFitSixteenDigitsForA64BitImageAndKeepTheirWidthsForA32BitOne) {
    std::vector<ImportEntry> entries;
    std::vector<std::uint64_t> addresses;
    for (std::uint64_t digit = 1; digit < 16; ++digit) {  // each digit 16 times: the widest is one of them
        entries.push_back(ImportEntry::Raw(digit * 0x1111111111111111ull));
        addresses.push_back(digit * 0x1111111111111111ull);
    }
    PeBuilder pe = PeBuilder::Pe32Plus();
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    AddImports(pe, {{"WIDE.dll", entries, 0, 0, std::nullopt, addresses}}, 0x3000, 0x1000);
    openImage(pe.build(), "wide.dll");
    clickTreeItem(dll(0));
    page()->showThunkWindow();
    QApplication::processEvents();
    platform::ReportListView* list = app->importViews().thunkList;
    ASSERT_EQ(rows()->rowCount(), 15);
    for (int r = 0; r < rows()->rowCount(); ++r) {
        for (int c : {0, 3}) {
            ASSERT_EQ(rows()->cell(r, c).size(), 16);
            list->scrollTo(rows()->index(r, c));
            const QRect cell = list->visualRect(rows()->index(r, c));
            EXPECT_EQ(test::TipAt(list->viewport(), cell.center()), test::kNoTip)
                << rows()->cell(r, c).toStdString() << " is cut";
        }
    }
    QHeaderView* h = list->header();
    EXPECT_GT(h->sectionSize(0), 110);
    EXPECT_EQ(h->sectionSize(0), h->sectionSize(3)) << "both hold sixteen digits";
    EXPECT_EQ(h->sectionSize(1), 65);
    EXPECT_EQ(h->sectionSize(2), 110);
    EXPECT_LE(h->length(), list->viewport()->width()) << "the list has the room for them";

    const auto widths = [h] {
        return std::vector<int>{h->sectionSize(0), h->sectionSize(1), h->sectionSize(2), h->sectionSize(3)};
    };
    openImage(Sample(), "narrow.exe");
    EXPECT_EQ(widths(), (std::vector<int>{110, 65, 110, 120}));
    h->resizeSection(0, 90);
    openImage(Sample(), "again.exe");
    EXPECT_EQ(widths(), (std::vector<int>{90, 65, 110, 120})) << "sized by the user";
    openImage(pe.build(), "wide-again.dll");
    EXPECT_GT(h->sectionSize(0), 110);
}

// Names holding bytes that are not text show them as escapes everywhere the
// page shows a name, each on one line; the lookup and Copy use the bytes.
TEST_F(ImportPage, ControlBytesInNamesShowEscapedOnOneLineAndCopyTakesTheBytes) {
    const std::string dllName = "K\r\nB.dll", function = "Get\tProc\x01";
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    AddImports(pe, {{dllName, {ImportEntry::Name(function, 2), ImportEntry::Name("Plain")}}}, 0x3000, 0x1000);
    openImage(pe.build());
    tree()->expand(root());
    tree()->expand(dll(0));
    QApplication::processEvents();
    EXPECT_EQ(dll(0).data().toString(), "K\\x0D\\x0AB.dll");
    EXPECT_EQ(childTexts(dll(0)), (QStringList{"Plain", "Get\\x09Proc\\x01"}));
    const int height = tree()->visualRect(root()).height();
    for (const QModelIndex& item : {dll(0), model()->index(0, 0, dll(0)), model()->index(1, 0, dll(0))})
        EXPECT_EQ(tree()->visualRect(item).height(), height) << "one line";

    clickTreeItem(dll(0));
    EXPECT_EQ(page()->controlText(ids::kDllName), "K\\x0D\\x0AB.dll");
    EXPECT_EQ(thunkWindow()->windowTitle(), "K\\x0D\\x0AB.dll");
    ASSERT_EQ(rows()->rowCount(), 2) << "the descriptor is found by the name's bytes";
    EXPECT_EQ(rows()->index(0, 2).data().toString(), "Get\\x09Proc\\x01");
    EXPECT_EQ(rows()->index(0, 2).data(platform::kRawTextRole).toString(), QString::fromLatin1(function.c_str()));

    QApplication::clipboard()->setText("before");
    QTest::keyClick(tree(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromLatin1((dllName + "\nPlain\n" + function + "\n").c_str()));
}

}  // namespace
}  // namespace korvane
