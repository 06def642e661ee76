#include "views/exports/export_list_model.h"

#include <algorithm>
#include <numeric>

#include "platform/ui/shown_text.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

namespace {
// What the list shows with no image.
const exports::ExportTable& EmptyTable() {
    static const exports::ExportTable empty;
    return empty;
}
}  // namespace

ExportListModel::ExportListModel(const LoadedImage& image, QObject* parent)
    : QAbstractTableModel(parent), image_(image), table_(&EmptyTable()) {}

void ExportListModel::clear() { setTable(EmptyTable()); }

void ExportListModel::setTable(const exports::ExportTable& table) {
    beginResetModel();
    table_ = &table;
    sorted_ = false;
    order_.clear();
    endResetModel();
}

int ExportListModel::shownRow(std::size_t tableRow) const {
    if (!sorted_) return table_ && tableRow < table_->rowCount() ? static_cast<int>(tableRow) : -1;
    const auto it = std::find(order_.begin(), order_.end(), static_cast<std::uint32_t>(tableRow));
    return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

void ExportListModel::sortBy(int column, Qt::SortOrder order) {
    if (column < 0 || column >= static_cast<int>(exports::kExportColumns) || !image_.imageOpen) return;
    beginResetModel();
    if (!sorted_) {
        order_.resize(table_->rowCount());
        std::iota(order_.begin(), order_.end(), 0u);
        sorted_ = true;
    }
    exports::SortRows(*table_, order_, static_cast<exports::SortColumn>(column), order == Qt::DescendingOrder);
    endResetModel();
}

std::string ExportListModel::cellBytes(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount() || !image_.imageOpen) return {};
    if (static_cast<std::size_t>(row) == table_->rowCount())
        return column == 2 ? std::string(table_->leftOut()) : std::string();
    const exports::Export& e = table_->row(tableRowAt(row));
    return exports::CellText(*table_, e, static_cast<std::size_t>(column));
}

QString ExportListModel::cell(int row, int column) const { return platform::Latin1(cellBytes(row, column)); }

int ExportListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(table_->rowCount() + (table_->leftOut().empty() ? 0 : 1));
}

int ExportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(exports::kExportColumns);
}

QVariant ExportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == platform::kRawTextRole) return cell(index.row(), index.column());
    if (role != Qt::DisplayRole) return {};
    return platform::ShownLatin1(cellBytes(index.row(), index.column()));
}

QVariant ExportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole)
        return platform::Latin1(exports::kExportColumnCaptions[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    // A first click on a column sorts it ascending, whatever the last one did.
    if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
    return {};
}

}  // namespace korvane::views
