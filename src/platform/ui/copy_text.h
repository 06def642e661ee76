#pragma once
// Getting texts out of the lists and the tree: what Ctrl+C and a "Copy" menu
// item put on the clipboard.

#include <QString>
#include <functional>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QAction;
class QMenu;
class QModelIndex;
class QObject;

namespace korvane::platform {

// The rows of a report list as tab-separated text: the column headers, then
// each row of `rows` in row order, every line ended by "\n".
QString RowsText(const QAbstractItemModel& model, std::vector<int> rows);
// The rows of `view` that are selected, in row order.
std::vector<int> SelectedRows(const QAbstractItemView& view);

// A tree item's text: the item, then its children, one a line. A top-level
// item gives the whole tree beneath it instead, each level indented by a tab
// more than its parent.
QString TreeItemText(const QAbstractItemModel& model, const QModelIndex& index);

// What a view copies: `text` is asked only when there is something to copy.
struct CopySource {
    std::function<bool()> hasSelection;
    std::function<QString()> text;
};

// The selected rows of a report list, headers first.
CopySource SelectedRowsSource(const QAbstractItemView* view);
// The selected item of a tree (TreeItemText).
CopySource SelectedItemSource(const QAbstractItemView* view);

// Ctrl+C (the platform's Copy key) on `view` copies its selection to the
// clipboard; returns a "Copy" action doing the same, for the view's menus.
QAction* EnableCopy(QAbstractItemView* view, CopySource source);
// A context menu holding only that action, shown by a right-click while
// `hasSelection` says there is something to copy.
QMenu* AddCopyMenu(QAbstractItemView* view, QAction* copy, std::function<bool()> hasSelection);

}  // namespace korvane::platform
