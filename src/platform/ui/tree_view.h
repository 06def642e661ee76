#pragma once
// A tree view whose selection behaves as a native tree control's: once an
// item is selected one always is, and collapsing an item that holds the
// selected item beneath it selects the collapsed item, reported like any
// other selection change. Its selection shows only while it has the focus.
// It shows its own pointer, not its window's.

#include <QTreeView>

namespace korvane::platform {

// The selected rows of `view` are drawn as the others while it has not the
// keyboard focus: selected still, but not shown.
void ShowSelectionOnlyWithFocus(QAbstractItemView* view);

class TreeView : public QTreeView {
public:
    explicit TreeView(QWidget* parent);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
};

}  // namespace korvane::platform
