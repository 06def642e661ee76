#include "platform/ui/report_list_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <algorithm>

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

// A table fills each cell of a selected row with the selection before the
// delegate paints it; a list draws it on the first cell alone, as the delegate does.
class NoRowPanelStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelItemViewRow) return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// What the delegate asks for a cell of one line holding `text`.
QSize CellSize(const QAbstractItemView* view, const QStyleOptionViewItem& viewOption, const QString& text) {
    QStyleOptionViewItem option = viewOption;
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.rect.setWidth(-1);
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view);
}

}  // namespace

ReportListView::ReportListView(QWidget* parent) : QTableView(parent) {
    auto* style = new NoRowPanelStyle;
    style->setParent(this);
    setStyle(style);
    setItemDelegate(new FirstCellSelectionDelegate(this));
    // Drawn and scrolled as a list of rows, not a grid of cells.
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fitRowHeight();
}

int ReportListView::rowHeightForText() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return CellSize(this, option, QStringLiteral("0")).height();
}

int ReportListView::columnWidthForText(const QString& text) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    return CellSize(this, option, text).width();
}

int ReportListView::columnWidthForDigits(QStringView alphabet, int length) const {
    // Advances as laid out, not rounded: several characters may round alike.
    const QFontMetricsF metrics(font());
    QChar widest;
    for (const QChar c : alphabet)
        if (widest.isNull() || metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest)) widest = c;
    return columnWidthForText(QString(length, widest));
}

void ReportListView::setLastColumnFillsWidth() {
    if (lastColumnFills_) return;
    lastColumnFills_ = true;
    QHeaderView* columns = horizontalHeader();
    const int last = columns->count() - 1;
    lastColumnWanted_ = last >= 0 ? columns->sectionSize(last) : -1;
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column == horizontalHeader()->count() - 1 && !fittingLastColumn_) lastColumnWanted_ = size;
        fitLastColumn();
    });
    fitLastColumn();
}

void ReportListView::fitLastColumn() {
    QHeaderView* columns = horizontalHeader();
    const int last = columns->count() - 1;
    if (!lastColumnFills_ || fittingLastColumn_ || last < 0) return;
    if (lastColumnWanted_ < 0) lastColumnWanted_ = columns->sectionSize(last);
    const int width = std::max(lastColumnWanted_, viewport()->width() - columns->sectionPosition(last));
    if (columns->sectionSize(last) == width) return;
    fittingLastColumn_ = true;
    columns->resizeSection(last, width);
    fittingLastColumn_ = false;
}

void ReportListView::updateGeometries() {
    QTableView::updateGeometries();
    fitLastColumn();
}

void ReportListView::fitRowHeight() { verticalHeader()->setDefaultSectionSize(rowHeightForText()); }

void ReportListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitRowHeight();
}

QModelIndex ReportListView::firstCellAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() && index.column() == 0 ? index : QModelIndex();
}

QModelIndex ReportListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    switch (cursorAction) {
    case MoveLeft:
    case MoveRight: {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + (cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        return currentIndex();
    }
    case MoveHome:
        return rows ? model()->index(0, 0, rootIndex()) : QModelIndex();
    case MoveEnd:
        return rows ? model()->index(rows - 1, 0, rootIndex()) : QModelIndex();
    default: {
        const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
        return moved.isValid() ? moved.siblingAtColumn(0) : moved;
    }
    }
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
    QTableView::mousePressEvent(event);
}

void ReportListView::mouseMoveEvent(QMouseEvent* event) {
    if (ownPress_ && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void ReportListView::mouseReleaseEvent(QMouseEvent* event) {
    if (ownPress_) {
        ownPress_ = false;
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void ReportListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click counts as a press of its own.
    if (event->button() == Qt::RightButton || !firstCellAt(event->position().toPoint()).isValid()) {
        mousePressEvent(event);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

}  // namespace korvane::platform
