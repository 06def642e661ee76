#include "platform/ui/report_list_model.h"

#include <QHeaderView>
#include <QTreeView>

namespace korvane::platform {

ReportListModel::ReportListModel(std::vector<ReportColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void ReportListModel::attachTo(QTreeView* view) {
    view->setModel(this);
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
        view->header()->resizeSection(c, columns_[static_cast<std::size_t>(c)].widthPixels);
}

void ReportListModel::setRows(std::vector<QString> cells) {
    beginResetModel();
    cells_ = std::move(cells);
    cells_.resize(cells_.size() - cells_.size() % columns_.size());
    endResetModel();
}

void ReportListModel::clear() { setRows({}); }

void ReportListModel::setCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    cells_[static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column)] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

QString ReportListModel::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    return cells_[static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column)];
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cells_.size() / columns_.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return cell(index.row(), index.column());
}

bool ReportListModel::setData(const QModelIndex&, const QVariant&, int) { return false; }

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].header;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ReportListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (firstColumnEditable_ && index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

}  // namespace korvane::platform
