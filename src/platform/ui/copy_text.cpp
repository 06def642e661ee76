#include "platform/ui/copy_text.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

#include "platform/ui/shown_text.h"

namespace korvane::platform {

namespace {

// What an item or cell copies: its text as it is in the image where the
// model keeps that apart from what it shows.
QString CopiedText(const QAbstractItemModel& model, const QModelIndex& index) {
    const QVariant raw = model.data(index, kRawTextRole);
    return raw.isValid() ? raw.toString() : model.data(index, Qt::DisplayRole).toString();
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
    return CopiedText(model, model.index(row, column));
}

void AppendSubtree(const QAbstractItemModel& model, const QModelIndex& index, int depth, QString& out) {
    out += QString(depth, QLatin1Char('\t'));
    out += CopiedText(model, index);
    out += QLatin1Char('\n');
    const int rows = model.rowCount(index);
    for (int r = 0; r < rows; ++r) AppendSubtree(model, model.index(r, 0, index), depth + 1, out);
}

// Takes the platform's Copy key before the view's own handling, which would
// copy only the current cell.
class CopyKeyFilter : public QObject {
public:
    CopyKeyFilter(QObject* parent, QAction* copy) : QObject(parent), copy_(copy) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Copy)) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // the key goes to the view, not to a window shortcut
            return true;
        }
        copy_->trigger();
        return true;
    }

private:
    QAction* copy_;
};

}  // namespace

QString RowsText(const QAbstractItemModel& model, std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int columns = model.columnCount();
    QString out;
    for (int c = 0; c < columns; ++c) {
        if (c) out += QLatin1Char('\t');
        out += model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    out += QLatin1Char('\n');
    for (int row : rows) {
        for (int c = 0; c < columns; ++c) {
            if (c) out += QLatin1Char('\t');
            out += Cell(model, row, c);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

std::vector<int> SelectedRows(const QAbstractItemView& view) {
    std::vector<int> rows;
    // By range, not by index: a selection of every row of a long list is one range.
    for (const QItemSelectionRange& range : view.selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QString TreeItemText(const QAbstractItemModel& model, const QModelIndex& index) {
    QString out;
    if (!index.isValid()) return out;
    if (!index.parent().isValid()) {
        AppendSubtree(model, index, 0, out);
        return out;
    }
    out += CopiedText(model, index);
    out += QLatin1Char('\n');
    const int rows = model.rowCount(index);
    for (int r = 0; r < rows; ++r) {
        out += CopiedText(model, model.index(r, 0, index));
        out += QLatin1Char('\n');
    }
    return out;
}

CopySource SelectedRowsSource(const QAbstractItemView* view) {
    return {[view] { return view->selectionModel()->hasSelection(); },
            [view] { return RowsText(*view->model(), SelectedRows(*view)); }};
}

CopySource SelectedItemSource(const QAbstractItemView* view) {
    return {[view] { return view->selectionModel()->hasSelection(); },
            [view] { return TreeItemText(*view->model(), view->selectionModel()->selectedIndexes().value(0)); }};
}

QAction* EnableCopy(QAbstractItemView* view, CopySource source) {
    auto* copy = new QAction(QStringLiteral("Copy"), view);
    // Shown beside the item in a menu; the view itself takes the key below.
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy, &QAction::triggered, view, [source] {
        if (source.hasSelection()) QGuiApplication::clipboard()->setText(source.text());
    });
    view->installEventFilter(new CopyKeyFilter(view, copy));
    return copy;
}

QMenu* AddCopyMenu(QAbstractItemView* view, QAction* copy, std::function<bool()> hasSelection) {
    auto* menu = new QMenu(view);
    menu->addAction(copy);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu, [view, menu, hasSelection](const QPoint& pos) {
        if (hasSelection()) menu->popup(view->viewport()->mapToGlobal(pos));
    });
    return menu;
}

}  // namespace korvane::platform
