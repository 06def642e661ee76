// Pictures of every page and of the thunk window for one image, to look at
// and to set beside the pictures of another build pixel by pixel: the image
// is opened through File > Open, each tab is shown in turn, a row of each
// list is clicked, the DLL item with the most functions is selected and the
// thunk window shown; on the Directories page every structure is opened and
// the first part of each selected in turn. Run on a real display (under xvfb-run) or offscreen.
// Usage: korvane_page_shots IMAGE OUTPUT_DIR

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdio>

#include "app/application.h"
#include "app/page_registry.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "support/scripted_dialogs.h"
#include "views/directories/directory_tree_model.h"
#include "views/exports/export_table_page.h"
#include "views/imports/import_tree_model.h"
#include "views/sections/section_headers_page.h"

namespace {

using namespace korvane;

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

bool Save(QWidget* w, const QString& dir, const char* name) {
    Settle();
    const QString path = dir + '/' + name + ".png";
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void ClickFirstCell(QAbstractItemView* list, int row) {
    if (list->model()->rowCount() <= row) return;
    list->setFocus(Qt::MouseFocusReason);
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    QApplication qt(argc, argv);
    // A caret that blinks would make two pictures of one state differ.
    QApplication::setCursorFlashTime(0);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    test::ScriptedDialogs dialogs;
    app::Application app(dialogs, [](int) {});
    app.show();
    Settle();
    dialogs.choose(argv[1]);
    app.command(ids::kCmdOpen);
    for (const auto& m : dialogs.messages) std::printf("message: %s\n", m.text.c_str());
    if (!app.image.imageOpen) return 1;

    bool ok = true;
    const char* tabs[] = {"pe_info", "section_headers", "import_table", "export_table"};
    for (int page = 0; page < 4; ++page) {
        app.shell.tabControl->setCurrentIndex(page);
        ok &= Save(app.mainWindow(), dir, tabs[page]);
    }

    // A selected row, shown with the focus.
    app.shell.tabControl->setCurrentIndex(1);
    ClickFirstCell(app.sectionPage()->sectionList(), 1);
    ok &= Save(app.mainWindow(), dir, "section_headers_selected");
    app.shell.tabControl->setCurrentIndex(3);
    ClickFirstCell(app.exportPage()->exportList(), 0);
    ok &= Save(app.mainWindow(), dir, "export_table_selected");

    // The DLL with the most functions, and its thunk window.
    app.shell.tabControl->setCurrentIndex(2);
    const views::ImportTreeModel* tree = app.importViews().treeModel;
    const QModelIndex root = tree->rootIndex();
    QModelIndex largest;
    for (int r = 0; r < tree->rowCount(root); ++r)
        if (!largest.isValid() || tree->rowCount(tree->index(r, 0, root)) > tree->rowCount(largest))
            largest = tree->index(r, 0, root);
    if (largest.isValid()) {
        app.importViews().treeView->expand(root);
        app.importViews().treeView->expand(largest);
        app.importViews().treeView->setCurrentIndex(largest);
    }
    ok &= Save(app.mainWindow(), dir, "import_table_selected");
    app.importPage()->button(ids::kThunkButton)->click();
    ok &= Save(app.importViews().thunkWindow, dir, "thunk_window");
    ClickFirstCell(app.importViews().thunkList, 0);
    ok &= Save(app.importViews().thunkWindow, dir, "thunk_window_selected");

    // The Directories page: its first structure as the open leaves it, then
    // each structure opened with its first part selected.
    const auto pages = app::Pages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].key == "directories") app.shell.tabControl->setCurrentIndex(static_cast<int>(i));
    views::DirectoriesPage* directories = app.directoriesPage();
    ok &= Save(app.mainWindow(), dir, "directories");
    QTreeView* structures = directories->tree();
    const QAbstractItemModel* nodes = structures->model();
    for (int r = 0; r < nodes->rowCount(); ++r) {
        const QModelIndex structure = nodes->index(r, 0);
        structures->setFocus(Qt::MouseFocusReason);
        structures->expand(structure);
        structures->setCurrentIndex(nodes->rowCount(structure) ? nodes->index(0, 0, structure) : structure);
        const std::string name = "directories_" + std::to_string(r + 1);
        ok &= Save(app.mainWindow(), dir, name.c_str());
    }
    return ok ? 0 : 1;
}
