// "*" on the import tree, Qt's expand-all key, on real widgets: what opens,
// what the tree reports, and the model indexes Qt keeps for what is open.

#include <QSignalSpy>
#include <QTreeView>
#include <unordered_set>

#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::DllSpec;
using test::ImportEntry;

constexpr int kDlls = 150;
constexpr int kFunctions = 20;  // to each DLL but one
constexpr int kChildless = 70;  // the DLL whose lookup table is empty

class ImportTreeExpand : public test::AppTest {
protected:
    QTreeView* tree() const { return app->importViews().treeView; }
    views::ImportTreeModel* model() const { return app->importViews().treeModel; }
    QModelIndex root() const { return model()->index(0, 0); }
    QModelIndex dll(int row) const { return model()->index(row, 0, root()); }

    // kDlls DLLs of kFunctions functions each, DLL kChildless without any.
    void openManyDlls() {
        std::vector<DllSpec> dlls;
        for (int d = 0; d < kDlls; ++d) {
            DllSpec spec{"LIB" + std::to_string(d) + ".dll", {}};
            if (d != kChildless)
                for (int f = 0; f < kFunctions; ++f) spec.entries.push_back(ImportEntry::Name("f" + std::to_string(f)));
            dlls.push_back(std::move(spec));
        }
        test::PeBuilder pe;
        pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
        test::AddImports(pe, dlls, 0x3000, 0x1000);
        openImage(pe.build());
        app->shell.tabControl->setCurrentIndex(2);
        QApplication::processEvents();
    }

    // Presses "*" on `item` and gives back the items the tree reported opened.
    QModelIndexList pressAsteriskOn(const QModelIndex& item) {
        tree()->setCurrentIndex(item);
        QSignalSpy spy(tree(), &QTreeView::expanded);
        QTest::keyClick(tree(), Qt::Key_Asterisk);
        QApplication::processEvents();
        QModelIndexList opened;
        for (const QList<QVariant>& args : spy) opened << args.at(0).toModelIndex();
        return opened;
    }

    // Every item of the tree, root first, then each DLL followed by its functions.
    QModelIndexList allItems() const {
        QModelIndexList all{root()};
        for (int d = 0; d < model()->rowCount(root()); ++d) {
            all << dll(d);
            for (int f = 0; f < model()->rowCount(dll(d)); ++f) all << model()->index(f, 0, dll(d));
        }
        return all;
    }
};

TEST_F(ImportTreeExpand, OnTheRootItOpensTheRootAndEveryDllWithFunctionsAndReportsOnlyThose) {
    openManyDlls();
    const QModelIndexList opened = pressAsteriskOn(root());

    QModelIndexList expected{root()};
    for (int d = 0; d < kDlls; ++d)
        if (d != kChildless) expected << dll(d);
    EXPECT_EQ(opened, expected);
    for (const QModelIndex& item : allItems())
        EXPECT_EQ(tree()->isExpanded(item), expected.contains(item)) << item.data().toString().toStdString();
    EXPECT_EQ(tree()->currentIndex(), root());
    EXPECT_EQ(tree()->selectionModel()->selectedIndexes(), QModelIndexList{root()});

    // The tree lays out every item: walking down from the root meets them all
    // in the model's order.
    const QModelIndexList all = allItems();
    int shown = 0;
    for (QModelIndex i = root(); i.isValid(); i = tree()->indexBelow(i), ++shown)
        ASSERT_EQ(i, all.value(shown)) << "row " << shown;
    EXPECT_EQ(shown, 1 + kDlls + (kDlls - 1) * kFunctions);
}

TEST_F(ImportTreeExpand, OnADllItOpensThatDllAloneAndOnAFunctionOrAChildlessDllNothing) {
    openManyDlls();
    tree()->expand(root());
    EXPECT_EQ(pressAsteriskOn(dll(3)), QModelIndexList{dll(3)});
    EXPECT_TRUE(tree()->isExpanded(dll(3)));
    EXPECT_FALSE(tree()->isExpanded(dll(4)));

    const QModelIndex function = model()->index(5, 0, dll(3));
    EXPECT_TRUE(pressAsteriskOn(function).isEmpty());
    EXPECT_FALSE(tree()->isExpanded(function));
    EXPECT_EQ(tree()->currentIndex(), function);

    EXPECT_TRUE(pressAsteriskOn(dll(kChildless)).isEmpty());
    EXPECT_FALSE(tree()->isExpanded(dll(kChildless)));
    EXPECT_FALSE(tree()->isExpanded(dll(4)));
}

TEST_F(ImportTreeExpand, WithNoImageOpenTheRootAloneHasNothingToOpen) {
    app->shell.tabControl->setCurrentIndex(2);
    EXPECT_TRUE(pressAsteriskOn(root()).isEmpty());
    EXPECT_FALSE(tree()->isExpanded(root()));
}

// Qt finds the indexes it keeps (those of open items, the current item, the
// selection) in a hash table of at least twice as many slots as it holds,
// looking slot by slot from the one qHash(QModelIndex) names: keys that
// coincide or crowd together make every lookup walk past the others.
TEST_F(ImportTreeExpand, EveryItemHasAKeyOfItsOwnAndATableOfThemAllFindsEachInAFewSteps) {
    openManyDlls();
    const QModelIndexList all = allItems();
    std::unordered_set<std::size_t> keys;
    for (const QModelIndex& item : all) {
        keys.insert(qHash(item));
        // The index names its parent, and its parent gives it back.
        if (item == root()) continue;
        ASSERT_EQ(model()->parent(item), item.parent());
        ASSERT_EQ(model()->index(item.row(), 0, item.parent()), item);
    }
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(all.size()));

    std::size_t size = 128;
    while (size < 2 * static_cast<std::size_t>(all.size())) size <<= 1;
    std::vector<bool> taken(size);
    std::size_t steps = 0;  // past the first slot looked at
    for (const QModelIndex& item : all) {
        std::size_t slot = qHash(item) & (size - 1);
        for (; taken[slot]; slot = (slot + 1) & (size - 1)) ++steps;
        taken[slot] = true;
    }
    EXPECT_LT(static_cast<double>(steps) / static_cast<double>(all.size()), 1.0);
}

}  // namespace
}  // namespace korvane
