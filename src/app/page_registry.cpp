#include "app/page_registry.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

#include "app/open_controller.h"
#include "platform/ui/class_cursor.h"
#include "resources/control_ids.h"
#include "views/directories/directories_page.h"
#include "views/exports/export_table_page.h"
#include "views/imports/import_table_page.h"
#include "views/imports/import_view_state.h"
#include "views/layout/layout_page.h"
#include "views/pe_info/pe_info_page.h"
#include "views/resources/resource_page.h"
#include "views/sections/section_headers_page.h"
#include "views/signature/signature_page.h"

namespace korvane::app {

namespace {

// The steps of a page that fills and clears itself whole, at one order each.
template <class Page, int FillOrder, int ClearOrder>
void FillAndClear(QWidget* page, PageList& steps) {
    auto* p = static_cast<Page*>(page);
    steps.addFill(FillOrder, [p] { p->fill(); });
    steps.addClear(ClearOrder, [p] { p->clear(); });
}

constexpr PageRecord kPages[] = {
    {"headers", "PE Info",
     [](const PageContext& ctx) -> QWidget* {
         auto* page = new views::PeInfoPage(ctx.tabs, ctx.model);
         page->onEditFocus = ctx.convertField;
         if (ctx.subclassRvaFields) ctx.subclassRvaFields(page->edit(ids::kEntryPoint), nullptr, nullptr, nullptr);
         return page;
     },
     FillAndClear<views::PeInfoPage, fill_order::kPeInfoPage, clear_order::kPeInfoPage>},
    {"sections", "Section Headers",
     [](const PageContext& ctx) -> QWidget* {
         auto* page = new views::SectionHeadersPage(ctx.tabs, ctx.model);
         page->onDumpSection = ctx.dumpSection;
         page->onSplit = ctx.split;
         if (!ctx.split) page->button(ids::kSplitButton)->setEnabled(false);
         return page;
     },
     FillAndClear<views::SectionHeadersPage, fill_order::kSectionList, clear_order::kSectionList>},
    {"imports", "Import Table",
     [](const PageContext& ctx) -> QWidget* {
         auto* page = new views::ImportTablePage(ctx.tabs, ctx.image, ctx.model, ctx.importView, ctx.classCursor);
         page->onEditFocus = ctx.convertField;
         page->onOutOfMemory = ctx.outOfMemory;
         if (ctx.afterRead)
             QObject::connect(ctx.importView.treeView->selectionModel(), &QItemSelectionModel::currentChanged, page,
                              [afterRead = ctx.afterRead] { afterRead(); });
         if (ctx.subclassRvaFields)
             ctx.subclassRvaFields(nullptr, page->edit(ids::kOriginalFirstThunk), page->edit(ids::kDescName),
                                   page->edit(ids::kFirstThunk));
         return page;
     },
     [](QWidget* page, PageList& steps) {
         auto* p = static_cast<views::ImportTablePage*>(page);
         steps.addFill(fill_order::kImportTree, [p] { p->fillTree(); });
         steps.addClear(clear_order::kImportDescriptor, [p] { p->clearDescriptor(); });
         steps.addClear(clear_order::kImportTree, [p] { p->clearTree(); });
     }},
    {"exports", "Export Table",
     [](const PageContext& ctx) -> QWidget* { return new views::ExportTablePage(ctx.tabs, ctx.image, ctx.model); },
     FillAndClear<views::ExportTablePage, fill_order::kExportTable, clear_order::kExportTable>},
    {"resources", "Resources",
     [](const PageContext& ctx) -> QWidget* {
         auto* page = new views::ResourcePage(ctx.tabs, ctx.model);
         page->onSave = ctx.saveRange;
         return page;
     },
     FillAndClear<views::ResourcePage, fill_order::kResources, clear_order::kResources>},
    {"directories", "Directories",
     [](const PageContext& ctx) -> QWidget* { return new views::DirectoriesPage(ctx.tabs, ctx.model); },
     FillAndClear<views::DirectoriesPage, fill_order::kDirectories, clear_order::kDirectories>},
    {"layout", "Layout",
     [](const PageContext& ctx) -> QWidget* {
         auto* page = new views::LayoutPage(ctx.tabs, ctx.model, ctx.dialogs, ctx.classCursor);
         // A click on a section's band selects its row on the Section Headers page and shows it.
         page->onShowSection = ctx.showSection;
         page->onShowPage = ctx.showPage;
         return page;
     },
     FillAndClear<views::LayoutPage, fill_order::kLayout, clear_order::kLayout>},
    {"signature", "Signature & Hashes",
     [](const PageContext& ctx) -> QWidget* { return new views::SignaturePage(ctx.tabs, ctx.model); },
     [](QWidget* page, PageList& steps) {
         auto* p = static_cast<views::SignaturePage*>(page);
         steps.addFill(fill_order::kSignature, [p] { p->fill(); });
         // Its hashing reads the mapping between events: stopped before the bytes go.
         steps.addStop([p] { p->stop(); });
         steps.addClear(clear_order::kSignature, [p] { p->clear(); });
     }},
};

}  // namespace

std::span<const PageRecord> Pages() { return kPages; }

QWidget* MakePage(std::size_t index, const PageContext& ctx, PageList& steps) {
    QWidget* page = kPages[index].make(ctx);
    steps.setOwner(static_cast<int>(index));
    kPages[index].addSteps(page, steps);
    steps.setOwner(PageList::kNoOwner);
    page->hide();
    ctx.classCursor.registerWindow(page);
    return page;
}

}  // namespace korvane::app
