// What a close leaves behind, across every window at once.

#include <QCheckBox>
#include <QTreeView>

#include "platform/ui/report_list_model.h"
#include "support/app_fixture.h"
#include "views/imports/import_tree_model.h"

namespace korvane {
namespace {

using test::AppTest;

TEST_F(AppTest, CloseEmptiesEveryFieldListAndTreeAndTurnsTheConverterOff) {
    openImage(test::SampleImage());
    ASSERT_TRUE(app->image.imageOpen);
    // Fill what only the user fills: a DLL's descriptor and thunk rows, and a conversion.
    auto* tree = app->importViews().treeView;
    const QModelIndex root = tree->model()->index(0, 0);
    tree->setCurrentIndex(tree->model()->index(0, 0, root));
    ASSERT_NE(app->importViews().thunkRows->rowCount(), 0);
    app->client()->checkBox(ids::kConverterCheckBox)->click();
    ASSERT_TRUE(app->converterState.converterMode);
    app->client()->setControlText(ids::kOriginalRva, "00001000");
    app->client()->setControlText(ids::kOffset, "00000400");

    app->command(ids::kCmdClose);

    const std::vector<const platform::TemplateWindow*> windows{app->client(), app->peInfoPage(), app->importPage()};
    int fields = 0;
    for (int id = 1104; id <= 1124; ++id)
        for (const auto* w : windows)
            if (w->edit(id)) {
                ++fields;
                EXPECT_EQ(w->controlText(id), "") << "control " << id;
            }
    EXPECT_EQ(fields, 20);
    EXPECT_EQ(tree->model()->rowCount(), 1);
    EXPECT_EQ(tree->model()->index(0, 0).data().toString(), "Import Table");
    EXPECT_EQ(tree->model()->rowCount(tree->model()->index(0, 0)), 0);
    EXPECT_EQ(app->sectionPage()->listView(ids::kSectionList)->model()->rowCount(), 0);
    EXPECT_EQ(app->importViews().thunkRows->rowCount(), 0);
    EXPECT_FALSE(app->client()->checkBox(ids::kConverterCheckBox)->isChecked());
    EXPECT_FALSE(app->converterState.converterMode);
    EXPECT_EQ(app->classCursor.current().shape(), Qt::ArrowCursor);
    for (QWidget* w : app->classCursor.windows()) EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);

    app->command(ids::kCmdClose);  // nothing open any more: nothing happens
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace korvane
