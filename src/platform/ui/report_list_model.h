#pragma once
// Rows of text cells behind a report-style list: columns fixed at creation,
// rows in insertion order, filled in one batch so a large list costs one reset.

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class QTreeView;

namespace korvane::platform {

struct ReportColumn {
    QString header;
    int widthPixels;
};

class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportListModel(std::vector<ReportColumn> columns, QObject* parent = nullptr);

    // Puts the model on `view` and gives each column its width.
    void attachTo(QTreeView* view);

    // Replaces every row; `cells` holds rowCount × columnCount texts, row by row.
    void setRows(std::vector<QString> cells);
    void clear();
    // Sets one cell of an existing row; a row that does not exist is left alone.
    void setCell(int row, int column, const QString& text);
    QString cell(int row, int column) const;

    // The first column can be put into editing, but an edit is never accepted.
    void setFirstColumnEditable(bool editable) { firstColumnEditable_ = editable; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<ReportColumn> columns_;
    std::vector<QString> cells_;
    bool firstColumnEditable_ = false;
};

}  // namespace korvane::platform
