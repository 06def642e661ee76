#pragma once
// The application object: owns every window and the five records of state,
// carries out the menu commands and wires the views, the converter and the
// exports together.

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <string_view>

#include "app/compared_window.h"
#include "app/main_window.h"
#include "app/open_controller.h"
#include "app/shell_state.h"
#include "converter/converter.h"
#include "export/section_export.h"
#include "export/split_progress_dialog.h"
#include "image/file_dialog_state.h"
#include "image/loaded_image.h"
#include "model/image.h"
#include "platform/dialogs.h"
#include "platform/ui/class_cursor.h"
#include "views/diff/differences_window.h"
#include "views/directories/directories_page.h"
#include "views/exports/export_table_page.h"
#include "views/imports/import_table_page.h"
#include "views/imports/import_view_state.h"
#include "views/layout/layout_page.h"
#include "views/pe_info/pe_info_page.h"
#include "views/resources/resource_page.h"
#include "views/sections/section_headers_page.h"
#include "views/signature/signature_page.h"

class QSocketNotifier;

namespace korvane::app {

class Application {
public:
    // `exitProcess` ends the program with the code it is given.
    Application(platform::UserDialogs& dialogs, std::function<void(int)> exitProcess);
    ~Application();

    void show();
    // A menu command (40001-40004) or a click of the converter check box (1045).
    void command(int id);
    // Opens `path` as File > Open does once its dialog has returned that path
    // (a file dropped on the main window).
    void openFile(const std::string& path);

    MainWindow* mainWindow() const { return window_.get(); }
    platform::TemplateWindow* client() const { return window_->client(); }
    // The page of the page record keyed `key` (page_registry.h), made now if it
    // is not yet, or none.
    QWidget* page(std::string_view key) const;
    views::PeInfoPage* peInfoPage() const { return static_cast<views::PeInfoPage*>(page("headers")); }
    views::SectionHeadersPage* sectionPage() const { return static_cast<views::SectionHeadersPage*>(page("sections")); }
    views::ImportTablePage* importPage() const { return static_cast<views::ImportTablePage*>(page("imports")); }
    // The Import Table page's widgets that others share, the page made first if it is not yet.
    const views::ImportViewState& importViews() const {
        importPage();
        return importView;
    }
    views::ExportTablePage* exportPage() const { return static_cast<views::ExportTablePage*>(page("exports")); }
    views::ResourcePage* resourcePage() const { return static_cast<views::ResourcePage*>(page("resources")); }
    views::LayoutPage* layoutPage() const { return static_cast<views::LayoutPage*>(page("layout")); }
    // Shows the page keyed `key`, as a click on its tab does.
    void showPage(std::string_view key);
    // The dialogs every page asks the user through.
    platform::UserDialogs& dialogs() const { return dialogs_; }
    views::DirectoriesPage* directoriesPage() const {
        return static_cast<views::DirectoriesPage*>(page("directories"));
    }
    views::SignaturePage* signaturePage() const { return static_cast<views::SignaturePage*>(page("signature")); }
    QList<QWidget*> aboutBoxes() const;
    // Saves `size` bytes of the file from `offset` as Dump Section saves a section.
    void saveRange(std::uint32_t offset, std::uint32_t size);
    exporting::SplitProgressDialog* splitProgress() const { return splitProgress_.get(); }
    // The Differences window, and whether a second image is open beside the first.
    views::DifferencesWindow* differencesWindow();
    bool comparing() const { return comparison_ != nullptr; }
    const LoadedImage* comparedImage() const;
    // The second image's window, while comparing.
    ComparedWindow* comparedWindow() const;
    // Shows the pages of both images at difference `d` (a row selected in the Differences window).
    void showDifference(const diff::Difference& d);

    ShellState shell;
    LoadedImage image;
    // The open image's contents, built from its mapping at each open.
    model::Image model;
    FileDialogState fileDialog;
    views::ImportViewState importView;
    converter::ConverterState converterState;
    platform::DialogClassCursor classCursor;

    // The views' steps in an open and a close, registered once at start.
    const PageList& pages() const { return pages_; }

private:
    void registerPages();
    // The page of tab `index`, made with the main window's hooks and its
    // steps added; pageMade fills it when an image is open.
    QWidget* makePage(std::size_t index);
    void pageMade(std::size_t index);
    void switchPage(int index);
    void showAboutBox();
    void closeImage();
    void stopWatching();
    void openWith(const std::function<void(korvane::ImageContext&)>& open);
    // Keeps an eye on the open image's file from the event loop.
    void watchImage();
    // Closes the image, as File > Close does, and tells the user, when its
    // file changed on disk; not while an open or an export works on it, which
    // ask again when they are done. True when it closed the image.
    bool closeIfChanged();
    void runExport(const std::function<void()>& exportCommand);
    // File > Compare with…: a second open dialog, the image it names opened
    // beside the first (shared, as korvane-dump reads it), and the differences shown.
    void compareWith();
    void runComparison();
    // Closes the second image and empties the Differences window.
    void endComparison();

    platform::UserDialogs& dialogs_;
    std::function<void(int)> exitProcess_;
    std::unique_ptr<MainWindow> window_;
    PageList pages_;
    std::unique_ptr<converter::Converter> converter_;
    std::unique_ptr<exporting::SplitProgressDialog> splitProgress_;
    std::unique_ptr<exporting::SectionExport> export_;
    std::unique_ptr<QSocketNotifier> fileNotifier_;
    bool imageBusy_ = false;
    QList<QPointer<QWidget>> aboutBoxes_;
    struct Comparison;
    std::unique_ptr<Comparison> comparison_;
    FileDialogState compareDialog_;  // its own: File > Open's last path stays the first image's
    views::DifferencesWindow* differences_ = nullptr;
    QObject* dropFilter_ = nullptr;  // the main window's, for the pages made later
};

}  // namespace korvane::app
