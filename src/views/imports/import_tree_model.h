#pragma once
// The import tree as an item model over one walk result: the root "Import
// Table", a DLL item per descriptor, their function items. Texts are made
// only for the rows a view asks about, so a million items cost no more than
// the walk that found them.

#include <QAbstractItemModel>
#include <QIcon>

#include "views/imports/import_walk.h"

namespace korvane::views {

class ImportTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ImportTreeModel(QObject* parent = nullptr);

    // Replaces everything below the root.
    void setTree(imports::ImportTree tree);
    // Deletes every item and puts a new root in place.
    void clear();

    const imports::ImportTree& tree() const { return tree_; }
    QModelIndex rootIndex() const;
    bool isRoot(const QModelIndex& index) const;
    bool isLeftOutNotice(const QModelIndex& index) const;
    // The item's text as the tree shows it.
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
    // none), 1 for a DLL item (parent: the root), 2 + d for a function item
    // of DLL d.
    static constexpr quintptr kRootId = 0;
    static constexpr quintptr kDllId = 1;
    static constexpr quintptr kFunctionIdBase = 2;

    std::string_view textOf(const QModelIndex& index) const;

    imports::ImportTree tree_;
    QIcon folder_;
};

}  // namespace korvane::views
