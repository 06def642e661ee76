#pragma once
// A report-style list as the native control draws and hits it without
// full-row selection: a row is hit only on its first cell, only that cell
// shows the selection, and a click on anything else is a click on empty
// space (it clears the selection unless Ctrl or Shift is held; a right
// click there always clears it). Rows stay whole in the selection model.
//
// Every row is one line of text high, whatever its cells hold, so the list
// never measures or lays out its rows one by one: a list of two million
// rows keeps a few bytes a row (its row header's entry), where a tree view
// keeps a laid-out item for each. It keys and scrolls as a report list
// does: Left and Right scroll sideways, Home and End go to the first and
// last row, and Tab leaves the list.

#include <QTableView>

class QHeaderView;

namespace korvane::platform {

class ReportListView : public QTableView {
public:
    explicit ReportListView(QWidget* parent);

    // The column header.
    QHeaderView* header() const { return horizontalHeader(); }
    // The height of every row: one line of the list's font in a cell.
    int rowHeightForText() const;
    // The width a cell needs to show `text` whole: its advance in the list's
    // font and the cell's margins, as the cell measures itself.
    int columnWidthForText(const QString& text) const;
    // The same for the widest text of `length` characters taken from `alphabet`
    // (a number of that many digits, for one).
    int columnWidthForDigits(QStringView alphabet, int length) const;

    // The last column reaches at least to the list's right edge, whatever
    // room the others leave it; it keeps the width it was given (or the user
    // dragged it to) where that is more, so it is never squeezed.
    void setLastColumnFillsWidth();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;

private:
    // The row whose first cell is at `pos` (viewport coordinates), or none.
    QModelIndex firstCellAt(const QPoint& pos) const;
    void fitRowHeight();
    void fitLastColumn();
    // True from a press handled here to its release: Qt's own handling of
    // the moves and the release would act on a press it never saw.
    bool ownPress_ = false;
    bool lastColumnFills_ = false;
    bool fittingLastColumn_ = false;
    int lastColumnWanted_ = -1;  // the last column's own width, before it fills the room
};

}  // namespace korvane::platform
