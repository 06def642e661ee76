#pragma once
// The "Resources" page: the resource tree (type, name, language) and, for
// the selected item, its data entry and what it holds: version information,
// a manifest, a string table's strings, an icon group's images. With no
// leaf selected it shows the file's version summary, where a user looks first.

#include "model/image.h"
#include "platform/ui/template_window.h"

#include <cstdint>
#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTreeView;

namespace korvane::views {

class ResourceTreeModel;

class ResourcePage : public platform::TemplateWindow {
    Q_OBJECT
public:
    ResourcePage(QWidget* tabControl, const model::Image& image);

    void fill();
    void clear();

    QTreeView* tree() const { return tree_; }
    ResourceTreeModel* treeModel() const { return model_; }
    QPlainTextEdit* details() const { return details_; }
    // The selected icon group's images, drawn at their sizes.
    QLabel* icons() const { return icons_; }

    // "Save Data" on a leaf whose data lies in the file: its file offset and size.
    std::function<void(std::uint32_t offset, std::uint32_t size)> onSave;
    // The action, enabled while such a leaf is selected.
    QAction* saveAction() const { return save_; }

private:
    void showItem(const QModelIndex& index);
    void showSummary();
    void placeDetails();

    const model::Image& image_;
    QTreeView* tree_ = nullptr;
    ResourceTreeModel* model_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QLabel* icons_ = nullptr;
    QAction* save_ = nullptr;
};

}  // namespace korvane::views
