#include "app/page_registry.h"

#include "app/application.h"
#include "app/open_controller.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace korvane::app {

namespace {

constexpr PageRecord kPages[] = {
    {"headers", "PE Info",
     [](Application& app, QWidget* tabs) -> QWidget* { return new views::PeInfoPage(tabs, app.model); },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kPeInfoPage, [&app] { app.peInfoPage()->fill(); });
         steps.addClear(clear_order::kPeInfoPage, [&app] { app.peInfoPage()->clear(); });
     }},
    {"sections", "Section Headers",
     [](Application& app, QWidget* tabs) -> QWidget* { return new views::SectionHeadersPage(tabs, app.model); },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kSectionList, [&app] { app.sectionPage()->fill(); });
         steps.addClear(clear_order::kSectionList, [&app] { app.sectionPage()->clear(); });
     }},
    {"imports", "Import Table",
     [](Application& app, QWidget* tabs) -> QWidget* {
         return new views::ImportTablePage(tabs, app.image, app.model, app.importView, app.classCursor);
     },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kImportTree, [&app] { app.importPage()->fillTree(); });
         steps.addClear(clear_order::kImportDescriptor, [&app] { app.importPage()->clearDescriptor(); });
         steps.addClear(clear_order::kImportTree, [&app] { app.importPage()->clearTree(); });
     }},
    {"exports", "Export Table",
     [](Application& app, QWidget* tabs) -> QWidget* { return new views::ExportTablePage(tabs, app.image, app.model); },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kExportTable, [&app] { app.exportPage()->fill(); });
         steps.addClear(clear_order::kExportTable, [&app] { app.exportPage()->clear(); });
     }},
    {"resources", "Resources",
     [](Application& app, QWidget* tabs) -> QWidget* {
         auto* page = new views::ResourcePage(tabs, app.model);
         page->onSave = [&app](std::uint32_t offset, std::uint32_t size) { app.saveRange(offset, size); };
         return page;
     },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kResources, [&app] { app.resourcePage()->fill(); });
         steps.addClear(clear_order::kResources, [&app] { app.resourcePage()->clear(); });
     }},
    {"directories", "Directories",
     [](Application& app, QWidget* tabs) -> QWidget* { return new views::DirectoriesPage(tabs, app.model); },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kDirectories, [&app] { app.directoriesPage()->fill(); });
         steps.addClear(clear_order::kDirectories, [&app] { app.directoriesPage()->clear(); });
     }},
    {"layout", "Layout",
     [](Application& app, QWidget* tabs) -> QWidget* {
         auto* page = new views::LayoutPage(tabs, app.model, app.dialogs(), app.classCursor);
         // A click on a section's band selects its row on the Section Headers page and shows it.
         page->onShowSection = [&app](std::uint32_t section) {
             QAbstractItemView* list = app.sectionPage()->sectionList();
             const QModelIndex row = list->model()->index(static_cast<int>(section), 0);
             if (!row.isValid()) return;
             list->selectionModel()->setCurrentIndex(row,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
             list->scrollTo(row);
             app.showPage("sections");
             app.mainWindow()->activateWindow();
             list->setFocus(Qt::OtherFocusReason);
         };
         page->onShowPage = [&app](std::string_view key) {
             app.showPage(key);
             app.mainWindow()->activateWindow();
         };
         return page;
     },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kLayout, [&app] { app.layoutPage()->fill(); });
         steps.addClear(clear_order::kLayout, [&app] { app.layoutPage()->clear(); });
     }},
    {"signature", "Signature & Hashes",
     [](Application& app, QWidget* tabs) -> QWidget* { return new views::SignaturePage(tabs, app.model); },
     [](Application& app, PageList& steps) {
         steps.addFill(fill_order::kSignature, [&app] { app.signaturePage()->fill(); });
         steps.addStop([&app] { app.signaturePage()->stop(); });
         steps.addClear(clear_order::kSignature, [&app] { app.signaturePage()->clear(); });
     }},
};

}  // namespace

std::span<const PageRecord> Pages() { return kPages; }

}  // namespace korvane::app
