#include "platform/ui/report_list_model.h"

#include <QHeaderView>

#include "platform/ui/report_list_view.h"
#include "platform/ui/shown_text.h"

namespace korvane::platform {

void ReportCells::reserve(std::size_t cells, std::size_t characters) {
    ends_.reserve(cells);
    text_.reserve(static_cast<qsizetype>(characters));
}

void ReportCells::add(std::string_view latin1) {
    text_.append(QLatin1String(latin1.data(), static_cast<qsizetype>(latin1.size())));
    ends_.push_back(text_.size());
}

ReportListModel::ReportListModel(std::vector<ReportColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void ReportListModel::attachTo(ReportListView* view) {
    view->setModel(this);
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
        view->header()->resizeSection(c, columns_[static_cast<std::size_t>(c)].widthPixels);
}

void ReportListModel::setRows(ReportCells cells) {
    beginResetModel();
    cells_ = std::move(cells);
    changed_.clear();
    const std::size_t whole = cells_.ends_.size() - cells_.ends_.size() % columns_.size();
    cells_.ends_.resize(whole);
    cells_.text_.truncate(whole ? cells_.ends_.back() : 0);
    endResetModel();
}

void ReportListModel::clear() { setRows(ReportCells{}); }

void ReportListModel::setCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    changed_[static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column)] = text;
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i, {Qt::DisplayRole});
}

QString ReportListModel::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    const std::size_t n = static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column);
    if (!changed_.empty())
        if (const auto it = changed_.find(n); it != changed_.end()) return it->second;
    const qsizetype begin = n == 0 ? 0 : cells_.ends_[n - 1];
    return cells_.text_.mid(begin, cells_.ends_[n] - begin);
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cellCount() / columns_.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::ToolTipRole) {
        if (!toolTipSource_) return {};
        const QString tip = toolTipSource_(index.row(), index.column());
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (role == kRawTextRole) return cell(index.row(), index.column());
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return Shown(cell(index.row(), index.column()));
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
