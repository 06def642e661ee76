#pragma once
// The import page's widgets that the descriptor panel and thunk window share.

class QTreeView;

namespace korvane::platform {
class TemplateWindow;
}

namespace korvane::views {

struct ImportViewState {
    QTreeView* treeView = nullptr;
    int rootItem = 0;  // generation of the root item; a new one after every clear
    platform::TemplateWindow* thunkWindow = nullptr;
    QTreeView* thunkList = nullptr;
};

}  // namespace korvane::views
