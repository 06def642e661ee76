#include "views/resources/resource_tree_model.h"

#include "model/resources/resource_texts.h"

namespace korvane::views {

namespace res = model::resources;

namespace {
const res::Tree& EmptyTree() {
    static const res::Tree empty;
    return empty;
}
}  // namespace

ResourceTreeModel::ResourceTreeModel(QObject* parent) : QAbstractItemModel(parent), tree_(&EmptyTree()) {}

void ResourceTreeModel::setTree(const res::Tree& tree) {
    beginResetModel();
    tree_ = &tree;
    parent_.assign(tree.entries.size(), kNoParent);
    for (std::uint32_t i = 0; i < tree.entries.size(); ++i) {
        const res::Entry& e = tree.entries[i];
        for (std::uint32_t c = 0; c < e.childCount; ++c) parent_[e.firstChild + c] = i;
    }
    endResetModel();
}

void ResourceTreeModel::clear() {
    beginResetModel();
    tree_ = &EmptyTree();
    parent_.clear();
    endResetModel();
}

// An index's internal id is its entry's place in the tree's list; the
// notice row after the types, when entries were left out, has kNotice.
const res::Entry* ResourceTreeModel::entry(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kNotice) return nullptr;
    return &tree_->entries[index.internalId()];
}

const res::Entry* ResourceTreeModel::typeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kNotice) return nullptr;
    std::uint32_t at = static_cast<std::uint32_t>(index.internalId());
    while (parent_[at] != kNoParent) at = parent_[at];
    return &tree_->entries[at];
}

QModelIndex ResourceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) {
        if (static_cast<std::uint32_t>(row) < tree_->rootCount) return createIndex(row, 0, quintptr(row));
        if (static_cast<std::uint32_t>(row) == tree_->rootCount && tree_->leftOut) return createIndex(row, 0, kNotice);
        return {};
    }
    const res::Entry* e = entry(parent);
    if (!e || static_cast<std::uint32_t>(row) >= e->childCount) return {};
    return createIndex(row, 0, quintptr(e->firstChild + static_cast<std::uint32_t>(row)));
}

QModelIndex ResourceTreeModel::indexOf(std::uint32_t entry) const {
    if (entry >= tree_->entries.size() || entry >= parent_.size()) return {};
    const std::uint32_t p = parent_[entry];
    const std::uint32_t first = p == kNoParent ? 0 : tree_->entries[p].firstChild;
    return createIndex(static_cast<int>(entry - first), 0, quintptr(entry));
}

QModelIndex ResourceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kNotice) return {};
    const std::uint32_t p = parent_[child.internalId()];
    if (p == kNoParent) return {};
    const std::uint32_t grand = parent_[p];
    const std::uint32_t first = grand == kNoParent ? 0 : tree_->entries[grand].firstChild;
    return createIndex(static_cast<int>(p - first), 0, quintptr(p));
}

int ResourceTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(tree_->rootCount + (tree_->leftOut ? 1 : 0));
    const res::Entry* e = entry(parent);
    return e ? static_cast<int>(e->childCount) : 0;
}

int ResourceTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ResourceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    if (index.internalId() == kNotice) return QString::fromLatin1(res::kEntriesLeftOutText.data());
    return QString::fromStdString(res::EntryText(*entry(index)));
}

}  // namespace korvane::views
