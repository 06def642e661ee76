#include "views/imports/import_tree_model.h"

#include "platform/ui/images.h"
#include "platform/ui/shown_text.h"
#include "resources/control_ids.h"

namespace korvane::views {

namespace {

constexpr std::string_view kRootText = "Import Table";

QIcon FolderIcon() {
    // Image 0 of the strip, the closed folder, both when selected and not:
    // the style must not tint it for the selected state.
    QIcon icon;
    for (const QPixmap& closed : platform::StripPictures(ids::kFolderBitmap, 0, 16)) {
        icon.addPixmap(closed, QIcon::Normal);
        icon.addPixmap(closed, QIcon::Selected);
        icon.addPixmap(closed, QIcon::Active);
    }
    return icon;
}

// A one-to-one mix of 32 bits (MurmurHash3's finaliser): neighbours end far
// apart, and no two positions alike.
std::uint32_t Scatter(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

}  // namespace

// What a tree model shows with no image.
static const imports::ImportTree& EmptyTree() {
    static const imports::ImportTree empty;
    return empty;
}

ImportTreeModel::ImportTreeModel(QObject* parent)
    : QAbstractItemModel(parent), tree_(&EmptyTree()), folder_(FolderIcon()) {}

void ImportTreeModel::setTree(const imports::ImportTree& tree) {
    beginResetModel();
    tree_ = &tree;
    endResetModel();
}

void ImportTreeModel::clear() { setTree(EmptyTree()); }

QModelIndex ImportTreeModel::rootIndex() const { return createIndex(0, 0, kRootId); }

bool ImportTreeModel::isRoot(const QModelIndex& index) const {
    return index.isValid() && index.internalId() == kRootId;
}

bool ImportTreeModel::isLeftOutNotice(const QModelIndex& index) const {
    return index.isValid() && index.internalId() == kDllId &&
           static_cast<std::size_t>(index.row()) >= tree_->dllCount();
}

std::string_view ImportTreeModel::textOf(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const quintptr id = index.internalId();
    if (id == kRootId) return kRootText;
    if (id == kDllId) return row < tree_->dllCount() ? tree_->dllText(row) : imports::kImportsLeftOutText;
    return tree_->functionText(dllOf(id), row);
}

QString ImportTreeModel::text(const QModelIndex& index) const {
    const std::string_view t = textOf(index);
    return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
}

std::string ImportTreeModel::bytes(const QModelIndex& index) const { return std::string(textOf(index)); }

QModelIndex ImportTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || row >= rowCount(parent)) return {};
    if (!parent.isValid()) return createIndex(row, 0, kRootId);
    if (parent.internalId() == kRootId) return createIndex(row, 0, kDllId);
    return createIndex(row, 0, functionId(static_cast<std::size_t>(parent.row()), row));
}

quintptr ImportTreeModel::functionId(std::size_t dll, int row) const {
    const auto r = static_cast<std::uint32_t>(row);
    // Unsigned, so modulo 2^32: Qt adds 16 * row back.
    const std::uint32_t low = Scatter(static_cast<std::uint32_t>(tree_->firstFunction(dll)) + r) - 16u * r;
    return ((static_cast<quintptr>(dll) + 1) << 32) | low;
}

QModelIndex ImportTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const quintptr id = child.internalId();
    if (id == kRootId) return {};
    if (id == kDllId) return rootIndex();
    return createIndex(static_cast<int>(dllOf(id)), 0, kDllId);
}

int ImportTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return 1;
    if (parent.column() != 0) return 0;
    const quintptr id = parent.internalId();
    if (id == kRootId) return static_cast<int>(tree_->dllCount() + (tree_->leftOut() ? 1 : 0));
    if (id == kDllId) {
        const auto row = static_cast<std::size_t>(parent.row());
        return row < tree_->dllCount() ? static_cast<int>(tree_->functionCount(row)) : 0;
    }
    return 0;
}

int ImportTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool ImportTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant ImportTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return platform::ShownLatin1(textOf(index));
    if (role == platform::kRawTextRole) return text(index);
    if (role == Qt::DecorationRole) return folder_;
    return {};
}

Qt::ItemFlags ImportTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!hasChildren(index)) f |= Qt::ItemNeverHasChildren;
    return f;
}

}  // namespace korvane::views
