#pragma once
// The resource tree as an item model over the image model's tree: types,
// their names or IDs, their languages. Texts are made only for the rows a
// view asks about.

#include <QAbstractItemModel>

#include <cstdint>
#include <vector>

#include "model/resources/resources.h"

namespace korvane::views {

class ResourceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ResourceTreeModel(QObject* parent = nullptr);

    // Shows `tree`, which outlives it here or until clear() (the image model's).
    void setTree(const model::resources::Tree& tree);
    void clear();
    const model::resources::Tree& tree() const { return *tree_; }

    // The entry an index stands for, or none for an invalid index or the notice row.
    const model::resources::Entry* entry(const QModelIndex& index) const;
    // The index of the tree's entry `entry`, or an invalid one.
    QModelIndex indexOf(std::uint32_t entry) const;
    // The type entry above (or at) an index.
    const model::resources::Entry* typeOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    static constexpr quintptr kNotice = ~quintptr{0};
    const model::resources::Tree* tree_;
    // Each entry's parent entry, or kNoParent for the types.
    static constexpr std::uint32_t kNoParent = 0xFFFFFFFF;
    std::vector<std::uint32_t> parent_;
};

}  // namespace korvane::views
