// The viewer opening one image, run as a process of its own so that a test
// can start it under a memory limit and watch it from outside: it starts as
// the program does, opens the image named by its argument through File >
// Open, shows every page (the Export Table's too), selects the DLL item with
// the most functions, shows the thunk window, and says on standard output
// what it showed: the messages, whether the image is open once the open is
// done and what every view holds then, and whether it is open at the end.
// Message boxes are the real ones, closed as soon as they are up.

#include <QAbstractItemModel>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <string>

#include "app/application.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_startup.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "views/exports/export_table_page.h"
#include "views/imports/import_table_page.h"
#include "views/pe_info/pe_info_page.h"
#include "views/sections/section_headers_page.h"

namespace {

using namespace korvane;

class ChildDialogs : public platform::QtUserDialogs {
public:
    std::string path;  // what the next open dialog returns
    std::optional<platform::FileDialogResult> runFileDialog(const platform::FileDialogRequest&) override {
        return platform::FileDialogResult{path, 1};
    }
    void messageBox(const std::string& text, const std::string& caption, const std::string& detail = {}) override {
        std::printf("message: %s\n", text.c_str());
        std::fflush(stdout);
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->repaint();
                box->close();
            }
        });
        platform::QtUserDialogs::messageBox(text, caption, detail);
    }
};

void ShowEveryPage(app::Application& app) {
    for (int page = 0; page < app.shell.tabControl->count(); ++page) {
        app.shell.tabControl->setCurrentIndex(page);
        app.mainWindow()->repaint();
        QApplication::processEvents();
    }
}

// The largest DLL item selected, the thunk window shown, then every item opened ("*" on the root).
void BrowseImports(app::Application& app) {
    QTreeView* view = app.importViews().treeView;
    const QAbstractItemModel* tree = view->model();
    const QModelIndex root = tree->index(0, 0);
    QModelIndex largest;
    for (int r = 0; r < tree->rowCount(root); ++r)
        if (!largest.isValid() || tree->rowCount(tree->index(r, 0, root)) > tree->rowCount(largest))
            largest = tree->index(r, 0, root);
    if (largest.isValid()) view->setCurrentIndex(largest);
    if (!app.image.imageOpen) return;
    app.importPage()->button(ids::kThunkButton)->click();
    ShowEveryPage(app);
    view->setCurrentIndex(root);
    QKeyEvent star(QEvent::KeyPress, Qt::Key_Asterisk, Qt::NoModifier, QStringLiteral("*"));
    QApplication::sendEvent(view, &star);
    ShowEveryPage(app);
}

// What every view holds: the edits with a text, by control id, in every
// window, then the rows of each list and of the import tree.
std::string Views(app::Application& app) {
    std::string text = "views:";
    const platform::TemplateWindow* windows[] = {app.client(), app.peInfoPage(), app.importPage(), app.exportPage()};
    for (int id = ids::kMachine; id <= ids::kExportDllName; ++id)
        for (const platform::TemplateWindow* w : windows)
            if (w->edit(id) && !w->controlText(id).isEmpty()) text += " " + std::to_string(id);
    const QAbstractItemModel* tree = app.importViews().treeView->model();
    int items = tree->rowCount();
    for (int r = 0; r < tree->rowCount(); ++r) items += tree->rowCount(tree->index(r, 0));
    text += "; sections " + std::to_string(app.sectionPage()->sectionList()->model()->rowCount());
    text += ", tree " + std::to_string(items);
    text += ", thunks " + std::to_string(app.importViews().thunkRows->rowCount());
    text += ", exports " + std::to_string(app.exportPage()->exportList()->model()->rowCount());
    return text;
}

// Peak size of the address space so far, in KiB.
long PeakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmPeak: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

}  // namespace

// Arguments: the image, then optionally a second one opened after it.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int qtArgc = 1;
    const auto qt = platform::StartGuiOrExit(qtArgc, argv);
    ChildDialogs dialogs;
    app::Application app(dialogs, [](int) {});
    dialogs.setOwner(app.mainWindow());
    app.show();
    QApplication::processEvents();
    std::printf("fresh %s\n", Views(app).c_str());

    for (int i = 1; i < argc; ++i) {
        dialogs.path = argv[i];
        app.command(ids::kCmdOpen);
        ShowEveryPage(app);
        std::printf("opened: %s\n%s\n", app.image.imageOpen ? "open" : "closed", Views(app).c_str());
        std::fflush(stdout);
        if (app.image.imageOpen) BrowseImports(app);
        std::printf("%s\n", app.image.imageOpen ? "open" : "closed");
        std::fflush(stdout);
    }
    std::printf("peak: %ld kB\n", PeakKiB());
    return 0;
}
