// The import tree's column on real widgets: a long name in view widens it and
// brings the horizontal scroll bar instead of being cut.

#include <QFontMetrics>
#include <QScrollBar>
#include <QTreeView>

#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::ImportEntry;

const std::string kLongName = "AFunctionNameFarTooLongForTheTreeToShowWithinItsWidth";

class ImportTreeWidth : public test::AppTest {
protected:
    QTreeView* tree() const { return app->importViews().treeView; }
    views::ImportTreeModel* model() const { return app->importViews().treeModel; }
    QModelIndex root() const { return model()->index(0, 0); }
    QModelIndex dll() const { return model()->index(0, 0, root()); }

    // One DLL of `count` short names; with `longName` the first entry of its
    // lookup table is a long name instead, so it is the last item under the DLL.
    void openWithLongNameLast(int count, bool longName = true) { openWithLongNameAt(count, longName ? count - 1 : -1); }
    // The same with the long name at item `row` under the DLL (none for -1);
    // the root and the DLL opened unless `open` is false.
    void openWithLongNameAt(int count, int row, bool open = true) {
        std::vector<ImportEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(ImportEntry::Name(count - 1 - i == row ? kLongName : "f" + std::to_string(i)));
        test::PeBuilder pe;
        pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
        test::AddImports(pe, {{"LONG.dll", entries}}, 0x3000, 0x1000);
        openImage(pe.build(), "image" + std::to_string(++opened) + ".exe");
        app->shell.tabControl->setCurrentIndex(2);
        if (open) {
            tree()->expand(root());
            tree()->expand(dll());
        }
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    int longNameWidth() const { return tree()->fontMetrics().horizontalAdvance(QString::fromStdString(kLongName)); }
    bool longNameFits() const { return tree()->columnWidth(0) > longNameWidth() + 2 * tree()->indentation(); }
    bool scrollsSideways() const { return tree()->horizontalScrollBar()->maximum() > 0; }

    int opened = 0;
};

TEST_F(ImportTreeWidth, ALongNameInViewWidensTheColumnAndBringsTheScrollBar) {
    openWithLongNameLast(3);
    EXPECT_TRUE(longNameFits()) << tree()->columnWidth(0) << " for " << longNameWidth();
    EXPECT_TRUE(scrollsSideways());
}

// Far down a DLL of a few hundred items, and far beyond a thousand.
class ImportTreeWidthFarDown : public ImportTreeWidth, public ::testing::WithParamInterface<int> {};

TEST_P(ImportTreeWidthFarDown, ALongNameScrolledIntoViewIsNotCutAndTheColumnStaysWideAfter) {
    const int count = GetParam();
    openWithLongNameLast(count);
    const QModelIndex last = model()->index(count - 1, 0, dll());
    ASSERT_EQ(last.data().toString().toStdString(), kLongName);
    tree()->scrollTo(last);
    settle();
    EXPECT_TRUE(longNameFits()) << tree()->columnWidth(0) << " for " << longNameWidth();
    EXPECT_TRUE(scrollsSideways());
    // Back at the top the column does not narrow under the user.
    tree()->scrollToTop();
    settle();
    EXPECT_TRUE(longNameFits());
    EXPECT_TRUE(scrollsSideways());
}

INSTANTIATE_TEST_SUITE_P(Counts, ImportTreeWidthFarDown, ::testing::Values(300, 3000));

// The long name between the first and the last screenful: jumped over on the
// way down, it widens the column when a scroll up brings it into view.
TEST_F(ImportTreeWidth, ScrollingUpOntoALongNameWidensTheColumn) {
    openWithLongNameAt(300, 100);
    const QModelIndex longItem = model()->index(100, 0, dll());
    ASSERT_EQ(longItem.data().toString().toStdString(), kLongName);
    const auto inView = [&] { return tree()->visualRect(longItem).intersects(tree()->viewport()->rect()); };
    tree()->scrollToBottom();
    settle();
    ASSERT_FALSE(inView());
    ASSERT_FALSE(longNameFits());
    QScrollBar* bar = tree()->verticalScrollBar();
    while (!inView() && bar->value() > 0) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        settle();
        if (!inView()) {
            EXPECT_FALSE(longNameFits()) << "at " << bar->value() << ", before the name is in view";
        }
    }
    ASSERT_TRUE(inView());
    EXPECT_TRUE(longNameFits()) << tree()->columnWidth(0) << " for " << longNameWidth();
    EXPECT_TRUE(scrollsSideways());
}

// "*" on the root opens everything at once; the column fits what comes into
// view, and narrows again when the DLL closes.
TEST_F(ImportTreeWidth, TheExpandAllKeyWidensTheColumnForALongNameItBringsIntoView) {
    openWithLongNameAt(3, 2, /*open=*/false);
    ASSERT_FALSE(longNameFits());
    tree()->setCurrentIndex(root());
    QTest::keyClick(tree(), Qt::Key_Asterisk);
    settle();
    ASSERT_TRUE(tree()->isExpanded(dll()));
    EXPECT_TRUE(longNameFits()) << tree()->columnWidth(0) << " for " << longNameWidth();
    EXPECT_TRUE(scrollsSideways());
    tree()->collapse(dll());
    settle();
    EXPECT_FALSE(longNameFits());
}

TEST_F(ImportTreeWidth, CollapsingTheLongNamesNarrowsTheColumnAgain) {
    openWithLongNameLast(3);
    ASSERT_TRUE(longNameFits());
    tree()->collapse(dll());
    settle();
    EXPECT_FALSE(longNameFits());
    EXPECT_FALSE(scrollsSideways());
}

// Wherever the long name stands, at the bottom edge of the view too, where
// the scroll bar it brings takes its row out of view again, the column comes
// to rest and stays.
TEST_F(ImportTreeWidth, TheColumnComesToRestWhereverTheLongNameStands) {
    for (int row = 0; row < 16; ++row) {
        openWithLongNameAt(40, row);
        const int width = tree()->columnWidth(0);
        const int range = tree()->horizontalScrollBar()->maximum();
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            ASSERT_EQ(tree()->columnWidth(0), width) << "long name at row " << row;
            ASSERT_EQ(tree()->horizontalScrollBar()->maximum(), range) << "long name at row " << row;
        }
    }
}

TEST_F(ImportTreeWidth, TheNextImageStartsFromItsOwnNames) {
    openWithLongNameLast(3);
    ASSERT_TRUE(longNameFits());
    openWithLongNameLast(3, /*longName=*/false);
    EXPECT_FALSE(longNameFits());
    EXPECT_FALSE(scrollsSideways());
}

}  // namespace
}  // namespace korvane
