#pragma once
// Rows of text cells behind a report-style list: columns fixed at creation,
// rows in insertion order, filled in one batch so a large list costs one reset.

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane::platform {

class ReportListView;

struct ReportColumn {
    QString header;
    int widthPixels;
};

// The texts of many cells, row by row, in one buffer: filling a list of tens
// of thousands of rows then makes a handful of allocations, not one per cell.
class ReportCells {
public:
    void reserve(std::size_t cells, std::size_t characters);
    void add(std::string_view latin1);  // 8-bit text, one character per byte
    std::size_t size() const { return ends_.size(); }

private:
    friend class ReportListModel;
    QString text_;
    std::vector<qsizetype> ends_;  // where each cell's text ends in text_
};

class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportListModel(std::vector<ReportColumn> columns, QObject* parent = nullptr);

    // Puts the model on `view` and gives each column its width.
    void attachTo(ReportListView* view);

    // Replaces every row; `cells` holds rowCount × columnCount texts, row by
    // row (an incomplete last row is dropped).
    void setRows(ReportCells cells);
    void clear();
    // Sets one cell of an existing row; a row that does not exist is left alone.
    void setCell(int row, int column, const QString& text);
    // The cell's text as it was given; the list shows it escaped (Shown).
    QString cell(int row, int column) const;

    // Where a cell has a tooltip of its own: asked only when one is shown,
    // so a fill of many rows pays nothing for it. Empty text: no tooltip.
    using ToolTipSource = std::function<QString(int row, int column)>;
    void setToolTipSource(ToolTipSource source) { toolTipSource_ = std::move(source); }

    // The first column can be put into editing, but an edit is never accepted.
    void setFirstColumnEditable(bool editable) { firstColumnEditable_ = editable; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::size_t cellCount() const { return cells_.size(); }

    std::vector<ReportColumn> columns_;
    ReportCells cells_;
    // Cells changed one at a time after the fill, by cell number.
    std::unordered_map<std::size_t, QString> changed_;
    ToolTipSource toolTipSource_;
    bool firstColumnEditable_ = false;
};

}  // namespace korvane::platform
