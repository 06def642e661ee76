#pragma once
// The "Directories" page: the structures beyond the import and export tables
// (the Rich header, the debug, TLS and CLR directories, the overlay, the
// delay-load imports, the base relocations, the load config and the
// exception table) as a tree, each said absent or damaged where it is, with
// its parts beneath it; the selected item's fields beside the tree, label
// and text, and the rows it makes only when selected (a relocation block's
// entries) after them.

#include "model/directories/directory_nodes.h"
#include "model/image.h"
#include "platform/ui/template_window.h"

class QTreeView;

namespace korvane::platform {
class ReportListModel;
class ReportListView;
}  // namespace korvane::platform

namespace korvane::views {

using model::DirectoryNode;
using model::DirectoryNodes;
using model::kNoticeLabel;

class DirectoryTreeModel;

class DirectoriesPage : public platform::TemplateWindow {
    Q_OBJECT
public:
    DirectoriesPage(QWidget* tabControl, const model::Image& image);

    void fill();
    void clear();

    QTreeView* tree() const { return tree_; }
    DirectoryTreeModel* treeModel() const { return model_; }
    platform::ReportListView* fieldList() const { return list_; }
    platform::ReportListModel* fieldModel() const { return fields_; }

private:
    void showNode(const DirectoryNode* node);

    const model::Image& image_;
    QTreeView* tree_ = nullptr;
    DirectoryTreeModel* model_ = nullptr;
    platform::ReportListView* list_ = nullptr;
    platform::ReportListModel* fields_ = nullptr;
};

}  // namespace korvane::views
