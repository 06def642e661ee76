#include "platform/ui/report_list_view.h"

#include <QMouseEvent>

#include "platform/ui/cut_text_tips.h"

namespace korvane::platform {

namespace {

// The selection is drawn on the first cell alone.
class FirstCellSelectionDelegate : public CutTextTipDelegate {
public:
    using CutTextTipDelegate::CutTextTipDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        CutTextTipDelegate::initStyleOption(option, index);
        if (index.column() != 0) option->state &= ~QStyle::State_Selected;
    }
};

}  // namespace

ReportListView::ReportListView(QWidget* parent) : QTreeView(parent) {
    setItemDelegate(new FirstCellSelectionDelegate(this));
    setAllColumnsShowFocus(false);
}

QModelIndex ReportListView::firstCellAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() && index.column() == 0 ? index : QModelIndex();
}

void ReportListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex hit = firstCellAt(event->position().toPoint());
    const bool extending = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (event->button() == Qt::RightButton) {
        // The pointed row becomes the focused one; it alone is selected
        // when it was not already, unless Ctrl or Shift is held.
        ownPress_ = true;
        if (!hit.isValid()) {
            clearSelection();
        } else {
            selectionModel()->setCurrentIndex(hit, QItemSelectionModel::NoUpdate);
            if (!extending && !selectionModel()->isSelected(hit))
                selectionModel()->select(hit, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        event->accept();
        return;
    }
    if (!hit.isValid()) {
        ownPress_ = true;
        if (!extending) clearSelection();
        event->accept();
        return;
    }
    ownPress_ = false;
    QTreeView::mousePressEvent(event);
}

void ReportListView::mouseMoveEvent(QMouseEvent* event) {
    if (ownPress_ && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void ReportListView::mouseReleaseEvent(QMouseEvent* event) {
    if (ownPress_) {
        ownPress_ = false;
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void ReportListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click counts as a press of its own.
    if (event->button() == Qt::RightButton || !firstCellAt(event->position().toPoint()).isValid()) {
        mousePressEvent(event);
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace korvane::platform
