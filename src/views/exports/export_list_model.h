#pragma once
// The export list's rows, shown straight from the decoded table: no row is
// turned into text before it is painted, and a sort reorders row numbers,
// not rows, so a million exports cost one reset to show or to sort.

#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

#include "image/loaded_image.h"
#include "model/exports/export_walk.h"

namespace korvane::views {

class ExportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The rows' names and forwarders are read where they lie in `image`'s
    // mapping: once the image is closed, the model shows and sorts nothing
    // more, even before it is cleared.
    explicit ExportListModel(const LoadedImage& image, QObject* parent = nullptr);

    // Shows `table` (the image model's, which outlives it here or until
    // clear()) in ordinal order.
    void setTable(const exports::ExportTable& table);
    void clear();
    const exports::ExportTable& table() const { return *table_; }

    // Sorts the rows stably by `column`; the notice row, when there is one,
    // stays last.
    void sortBy(int column, Qt::SortOrder order);

    // Where the table's row `tableRow` is shown now (sorted or not), or -1.
    int shownRow(std::size_t tableRow) const;

    // The cell's text as it is in the image; the list shows it escaped
    // (platform::ShownLatin1), and Copy takes it as it is.
    QString cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The cell's bytes, or nothing for a row that is not there or a closed image.
    std::string cellBytes(int row, int column) const;

    // The table's row shown at `row` (below the table's row count).
    std::uint32_t tableRowAt(int row) const {
        return sorted_ ? order_[static_cast<std::size_t>(row)] : static_cast<std::uint32_t>(row);
    }

    const LoadedImage& image_;
    const exports::ExportTable* table_;
    // Row numbers of table_, in the order shown, once a sort has been asked
    // for: until then the rows are shown in their own order, and a million of
    // them are shown without a pass over four megabytes of fresh memory.
    bool sorted_ = false;
    std::vector<std::uint32_t> order_;
};

}  // namespace korvane::views
