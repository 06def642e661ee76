#include "views/directories/directory_tree_model.h"

#include "platform/ui/shown_text.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

DirectoryTreeModel::DirectoryTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void DirectoryTreeModel::setNodes(std::vector<DirectoryNode> nodes) {
    beginResetModel();
    nodes_ = std::move(nodes);
    places_.clear();
    // The nodes stay where they are until the next reset: their addresses are the items' ids.
    std::vector<std::pair<const std::vector<DirectoryNode>*, const DirectoryNode*>> pending = {{&nodes_, nullptr}};
    while (!pending.empty()) {
        const auto [list, parent] = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < list->size(); ++i) {
            const DirectoryNode& n = (*list)[i];
            places_[&n] = {parent, static_cast<int>(i)};
            if (!n.children.empty()) pending.push_back({&n.children, &n});
        }
    }
    endResetModel();
}

void DirectoryTreeModel::clear() { setNodes({}); }

std::string DirectoryTreeModel::ItemText(const DirectoryNode& node) {
    return node.state.empty() ? node.title : node.title + " (" + node.state + ")";
}

const DirectoryNode* DirectoryTreeModel::node(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    return static_cast<const DirectoryNode*>(index.internalPointer());
}

const std::vector<DirectoryNode>& DirectoryTreeModel::childrenOf(const QModelIndex& parent) const {
    const DirectoryNode* n = node(parent);
    return n ? n->children : nodes_;
}

QModelIndex DirectoryTreeModel::index(int row, int column, const QModelIndex& parent) const {
    const std::vector<DirectoryNode>& list = childrenOf(parent);
    if (row < 0 || column != 0 || static_cast<std::size_t>(row) >= list.size()) return {};
    return createIndex(row, 0, const_cast<DirectoryNode*>(&list[static_cast<std::size_t>(row)]));
}

QModelIndex DirectoryTreeModel::parent(const QModelIndex& child) const {
    const DirectoryNode* n = node(child);
    if (!n) return {};
    const DirectoryNode* p = places_.at(n).parent;
    if (!p) return {};
    return createIndex(places_.at(p).row, 0, const_cast<DirectoryNode*>(p));
}

int DirectoryTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int DirectoryTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DirectoryTreeModel::data(const QModelIndex& index, int role) const {
    const DirectoryNode* n = node(index);
    if (!n) return {};
    // A stream's title is its name in the image: shown on one line, copied as it is.
    if (role == Qt::DisplayRole) return platform::ShownLatin1(ItemText(*n));
    if (role == platform::kRawTextRole) return platform::Latin1(ItemText(*n));
    return {};
}

}  // namespace korvane::views
