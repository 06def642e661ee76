#include "views/exports/export_table_page.h"

#include <QHeaderView>
#include <algorithm>
#include <new>

#include "model/exports/export_walk.h"
#include "platform/ui/copy_text.h"
#include "platform/ui/shown_text.h"
#include "resources/control_ids.h"
#include "views/exports/export_list_model.h"

namespace korvane::views {

namespace {

// The directory's edits in the order of exports::kDirectoryFieldNames.
constexpr std::array<int, exports::kDirectoryFields> kFieldIds = {ids::kExportCharacteristics,
                                                                  ids::kExportTimeDateStamp,
                                                                  ids::kExportMajorVersion,
                                                                  ids::kExportMinorVersion,
                                                                  ids::kExportName,
                                                                  ids::kExportBase,
                                                                  ids::kExportNumberOfFunctions,
                                                                  ids::kExportNumberOfNames,
                                                                  ids::kExportAddressOfFunctions,
                                                                  ids::kExportAddressOfNames,
                                                                  ids::kExportAddressOfNameOrdinals};

}  // namespace

ExportTablePage::ExportTablePage(QWidget* tabControl, const LoadedImage& image, const model::Image& model)
    : TemplateWindow(res::ExportPageTemplate(), tabControl), image_(image), imageModel_(model) {
    list_ = listView(ids::kExportList);
    model_ = new ExportListModel(image, this);
    list_->setModel(model_);
    QHeaderView* header = list_->header();
    // An ordinal has up to ten digits (Base + index, which can pass 2^32).
    const int ordinal = std::max(60, list_->columnWidthForDigits(u"0123456789", 10));
    for (int c = 0; c < static_cast<int>(exports::kExportColumns); ++c)
        header->resizeSection(c, std::array{ordinal, 70, 160, 130}[static_cast<std::size_t>(c)]);
    // The forwarder, last, has what room the others leave.
    list_->setLastColumnFillsWidth();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    resetSortIndicator();
    // The header flips its indicator on a second click of the same column.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        if (!settingIndicator_) model_->sortBy(column, order);
    });

    const platform::CopySource source = platform::SelectedRowsSource(list_);
    platform::AddCopyMenu(list_, platform::EnableCopy(list_, source), source.hasSelection);
}

void ExportTablePage::fill() {
    const exports::ExportTable& table = imageModel_.exports();
    const auto texts = exports::DirectoryFieldTexts(table);
    for (std::size_t i = 0; i < kFieldIds.size(); ++i) setControlText(kFieldIds[i], platform::Latin1(texts[i]));
    setControlText(ids::kExportDllName, table.present() ? platform::ShownLatin1(table.dllName()) : QString());
    // The list keeps a little for each row as Qt allocates, which does not fail gracefully.
    const std::size_t rows = table.rowCount() + (table.leftOut().empty() ? 0 : 1);
    if (!memoryToSpare(platform::kPaintRoom + rows * platform::kListBytesPerRow)) throw std::bad_alloc();
    resetSortIndicator();
    model_->setTable(table);
}

void ExportTablePage::clear() {
    for (const int id : kFieldIds) setControlText(id, {});
    setControlText(ids::kExportDllName, {});
    resetSortIndicator();
    model_->clear();
}

void ExportTablePage::resetSortIndicator() {
    settingIndicator_ = true;
    list_->header()->setSortIndicator(0, Qt::AscendingOrder);
    settingIndicator_ = false;
}

}  // namespace korvane::views
