#pragma once
// The import tree as an item model over one walk result: the root "Import
// Table", a DLL item per descriptor, their function items. Texts are made
// only for the rows a view asks about, so a million items cost no more than
// the walk that found them.

#include <QAbstractItemModel>
#include <QIcon>

#include "model/imports/import_walk.h"

namespace korvane::views {

class ImportTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ImportTreeModel(QObject* parent = nullptr);

    // Replaces everything below the root with `tree`, which outlives it
    // here or until clear() (the image model's).
    void setTree(const imports::ImportTree& tree);
    // Deletes every item and puts a new root in place.
    void clear();

    const imports::ImportTree& tree() const { return *tree_; }
    QModelIndex rootIndex() const;
    bool isRoot(const QModelIndex& index) const;
    bool isLeftOutNotice(const QModelIndex& index) const;
    // The item's text as it is in the image; the tree shows it escaped
    // (platform::ShownLatin1), and Copy takes it as it is.
    QString text(const QModelIndex& index) const;
    // The same text as the image's 8-bit bytes, for looking it up again.
    std::string bytes(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // An index's internal id names its parent: 0 for the root (which has
    // none), 1 for a DLL item (parent: the root). A function item's id holds
    // its DLL d + 1 in the upper half, and in the lower half whatever makes
    // Qt's qHash(QModelIndex), 16 * row + column + id, end in a scrambled
    // form of the item's position among all function items of the tree.
    // Qt finds the indexes it keeps (open items, the current item, the
    // selection) in a hash table that probes slot by slot from that key:
    // keys that coincide or lie side by side, as 16 * row + 2 + d did for
    // many DLLs, make each lookup walk past the others.
    static constexpr quintptr kRootId = 0;
    static constexpr quintptr kDllId = 1;
    static_assert(sizeof(quintptr) == 8, "a function item's id holds its DLL and its position");

    quintptr functionId(std::size_t dll, int row) const;
    static std::size_t dllOf(quintptr functionId) { return static_cast<std::size_t>(functionId >> 32) - 1; }

    std::string_view textOf(const QModelIndex& index) const;

    const imports::ImportTree* tree_;
    QIcon folder_;
};

}  // namespace korvane::views
