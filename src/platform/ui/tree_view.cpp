#include "platform/ui/tree_view.h"

namespace korvane::platform {

namespace {

bool IsBelow(QModelIndex item, const QModelIndex& ancestor) {
    for (item = item.parent(); item.isValid(); item = item.parent())
        if (item == ancestor) return true;
    return false;
}

}  // namespace

void ShowSelectionOnlyWithFocus(QAbstractItemView* view) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Inactive, QPalette::Text));
    view->setPalette(palette);
}

TreeView::TreeView(QWidget* parent) : QTreeView(parent) {
    setCursor(Qt::ArrowCursor);
    ShowSelectionOnlyWithFocus(this);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& item) {
        if (IsBelow(currentIndex(), item)) setCurrentIndex(item);
    });
}

QItemSelectionModel::SelectionFlags TreeView::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    // Ctrl+click and Ctrl+Space would take the selection off the selected
    // item, and a click on no item would clear it.
    const bool takesOff =
        (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) || (event && !index.isValid());
    return takesOff ? QItemSelectionModel::NoUpdate : flags;
}

}  // namespace korvane::platform
