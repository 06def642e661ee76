#pragma once
// A report-style list as the native control draws and hits it without
// full-row selection: a row is hit only on its first cell, only that cell
// shows the selection, and a click on anything else is a click on empty
// space (it clears the selection unless Ctrl or Shift is held; a right
// click there always clears it). Rows stay whole in the selection model.

#include <QTreeView>

namespace korvane::platform {

class ReportListView : public QTreeView {
public:
    explicit ReportListView(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The row whose first cell is at `pos` (viewport coordinates), or none.
    QModelIndex firstCellAt(const QPoint& pos) const;
    // True from a press handled here to its release: Qt's own handling of
    // the moves and the release would act on a press it never saw.
    bool ownPress_ = false;
};

}  // namespace korvane::platform
