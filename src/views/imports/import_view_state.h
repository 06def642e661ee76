#pragma once
// The import page's widgets that the descriptor panel and thunk window share.

class QTreeView;

namespace korvane::platform {
class TemplateWindow;
class ReportListView;
class ReportListModel;
}  // namespace korvane::platform

namespace korvane::views {

class ImportTreeModel;

struct ImportViewState {
    QTreeView* treeView = nullptr;
    ImportTreeModel* treeModel = nullptr;
    int rootItem = 0;  // generation of the root item; a new one after every clear
    platform::TemplateWindow* thunkWindow = nullptr;
    platform::ReportListView* thunkList = nullptr;  // list view 1049 of the thunk window
    platform::ReportListModel* thunkRows = nullptr;
};

}  // namespace korvane::views
