#pragma once
// The Directories page's tree: one item per structure, its state beside its
// title, and the structure's parts beneath it.

#include <QAbstractItemModel>

#include <unordered_map>
#include <vector>

#include "model/directories/directory_nodes.h"

namespace korvane::views {

using model::DirectoryNode;
using model::DirectoryNodes;
using model::kNoticeLabel;

class DirectoryTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit DirectoryTreeModel(QObject* parent = nullptr);

    void setNodes(std::vector<DirectoryNode> nodes);
    void clear();

    // The node an index stands for, or none.
    const DirectoryNode* node(const QModelIndex& index) const;
    // An item's text: the title, and the state in brackets after it when there is one.
    static std::string ItemText(const DirectoryNode& node);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const std::vector<DirectoryNode>& childrenOf(const QModelIndex& parent) const;

    std::vector<DirectoryNode> nodes_;
    // Each node's parent (none for a structure) and its row there.
    struct Place {
        const DirectoryNode* parent;
        int row;
    };
    std::unordered_map<const DirectoryNode*, Place> places_;
};

}  // namespace korvane::views
