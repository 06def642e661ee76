#include "views/imports/import_table_page.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "model/imports/import_walk.h"
#include "pe/layout.h"
#include "platform/memory.h"
#include "platform/ui/copy_text.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/tree_view.h"
#include "resources/control_ids.h"
#include "views/imports/import_tree_model.h"

namespace korvane::views {

namespace {

constexpr int kDescriptorEdits[] = {ids::kOriginalFirstThunk, ids::kTimeDateStamp, ids::kForwarderChain, ids::kDescName,
                                    ids::kFirstThunk};

// The thunk list's columns, in pixels, as they are for a 32-bit image; the
// two that hold a table entry are widened to their text for a 64-bit one.
constexpr int kThunkColumnWidths[] = {110, 65, 110, 120};
constexpr int kEntryColumns[] = {0, 3};

// The import tree. Its one column fits the names in it, so that a long name
// widens it and brings the horizontal scroll bar rather than being cut.
// Measuring every item would lay out the text of all of them (and Qt's own
// measure lays out a thousand rows around the view on every expand, collapse
// and scroll-to), so the column fits the widest item that has been in view
// since the tree was filled or an item was collapsed: it widens as longer
// names scroll into view and does not narrow under the user, which also
// keeps the scroll bar from coming and going over a name at the edge.
class ImportTreeView : public platform::TreeView {
public:
    explicit ImportTreeView(QWidget* parent) : platform::TreeView(parent) {
        connect(this, &QTreeView::collapsed, this, [this] { widest_ = -1; });
    }

    int sizeHintForColumn(int column) const override {
        widest_ = std::max(widest_, QTreeView::sizeHintForColumn(column));
        return widest_;
    }

    void reset() override {
        widest_ = -1;
        QTreeView::reset();
    }

protected:
    // "*" opens the current item and everything below it. Qt's own answer
    // also records every function item as open and reports it opened, a
    // kept index and a signal for each of a million items that cannot open;
    // this opens only the items that have children, under one layout.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Asterisk || !itemsExpandable() || !currentIndex().isValid()) {
            QTreeView::keyPressEvent(event);
            return;
        }
        // The items to open and the rows they bring, before any opens: the
        // layout Qt makes for them must have room.
        std::vector<QModelIndex> opening;
        std::size_t rows = 0;
        try {
            std::vector<QModelIndex> pending{currentIndex()};
            while (!pending.empty()) {
                const QModelIndex item = pending.back();
                pending.pop_back();
                if (item.flags() & Qt::ItemNeverHasChildren) continue;
                opening.push_back(item);
                const int count = model()->rowCount(item);
                rows += static_cast<std::size_t>(count);
                // Last first, so they come off in the order of the rows.
                for (int row = count - 1; row >= 0; --row) {
                    const QModelIndex child = model()->index(row, 0, item);
                    if (!(child.flags() & Qt::ItemNeverHasChildren)) pending.push_back(child);
                }
            }
        } catch (const std::bad_alloc&) {
            rows = SIZE_MAX;
        }
        if (rows == SIZE_MAX || !platform::MemoryToSpare(platform::kPaintRoom + rows * platform::kLayoutBytesPerRow)) {
            if (onOutOfMemory) onOutOfMemory();
            return;
        }
        // With a layout pending, expand() only records the item and reports it.
        scheduleDelayedItemsLayout();
        for (const QModelIndex& item : opening) expand(item);
        // What QTreeView does after its own expanding (the keyboard search).
        QAbstractItemView::keyPressEvent(event);
    }

public:
    // Told instead of opening the items when there is no room to show them.
    std::function<void()> onOutOfMemory;

protected:
    void scrollContentsBy(int dx, int dy) override {
        QTreeView::scrollContentsBy(dx, dy);
        if (dy != 0) header()->resizeSections(QHeaderView::ResizeToContents);
    }

private:
    mutable int widest_ = -1;  // -1: nothing measured, as QTreeView says of an empty view
};

QTreeView* CreateImportTree(QWidget* page, ImportTreeModel* model, std::function<void()> onOutOfMemory) {
    auto* tree = new ImportTreeView(page);
    tree->onOutOfMemory = std::move(onOutOfMemory);
    tree->setGeometry(5, 5, 160, 210);
    // Buttons and lines, down to the root: the classic style draws the
    // dotted branch lines and +/- boxes the other styles leave out.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        classic->setParent(tree);
        tree->setStyle(classic);
    }
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    tree->setUniformRowHeights(true);
    tree->setTextElideMode(Qt::ElideNone);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setIconSize(QSize(16, 16));
    tree->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    tree->setModel(model);
    // Sized to its contents as ImportTreeView measures them, from the rows
    // in view only.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setResizeContentsPrecision(0);
    return tree;
}

// Ctrl+C and a context menu with "Copy" alone.
void AddCopy(QAbstractItemView* view, platform::CopySource source) {
    const auto hasSelection = source.hasSelection;
    platform::AddCopyMenu(view, platform::EnableCopy(view, std::move(source)), hasSelection);
}

}  // namespace

ImportTablePage::ImportTablePage(QWidget* tabControl, const LoadedImage& image, const model::Image& model,
                                 ImportViewState& state, platform::DialogClassCursor& classCursor)
    : TemplateWindow(res::ImportPageTemplate(), tabControl), image_(image), model_(model), state_(state) {
    platform::WatchEditFocus(this, [this](int id, QLineEdit* edit) {
        if (onEditFocus) onEditFocus(id, edit);
    });

    state_.treeModel = new ImportTreeModel(this);
    state_.treeView = CreateImportTree(this, state_.treeModel, [this] {
        if (onOutOfMemory) onOutOfMemory();
    });
    ++state_.rootItem;
    connect(state_.treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onTreeSelection(current); });
    AddCopy(state_.treeView, platform::SelectedItemSource(state_.treeView));

    // The thunk window: a window of its own, made hidden, kept until the end.
    auto* thunk = new platform::TemplateWindow(res::ThunkWindowTemplate(), this);
    thunk->setAttribute(Qt::WA_QuitOnClose, false);
    classCursor.registerWindow(thunk);
    state_.thunkWindow = thunk;
    state_.thunkList = thunk->listView(ids::kThunkList);
    const auto& captions = imports::kThunkColumnCaptions;
    state_.thunkRows = new platform::ReportListModel({{platform::Latin1(captions[0]), kThunkColumnWidths[0]},
                                                      {platform::Latin1(captions[1]), kThunkColumnWidths[1]},
                                                      {platform::Latin1(captions[2]), kThunkColumnWidths[2]},
                                                      {platform::Latin1(captions[3]), kThunkColumnWidths[3]}},
                                                     thunk);
    state_.thunkRows->setFirstColumnEditable(true);
    state_.thunkRows->attachTo(state_.thunkList);
    AddCopy(state_.thunkList, platform::SelectedRowsSource(state_.thunkList));

    connect(button(ids::kThunkButton), &QPushButton::clicked, this, [this] { showThunkWindow(); });
}

void ImportTablePage::fillTree() {
    fitThunkEntryColumns(pe::Traits(model_.layout()).hexDigits);
    state_.treeModel->setTree(model_.importTree());
}

void ImportTablePage::fitThunkEntryColumns(std::uint32_t hexDigits) {
    // Only when the entries' width changes: a column the user has sized
    // keeps its size from one image to the next of the same layout.
    if (hexDigits == thunkEntryDigits_) return;
    thunkEntryDigits_ = hexDigits;
    QHeaderView* header = state_.thunkList->header();
    const int fit = state_.thunkList->columnWidthForDigits(u"0123456789ABCDEF", static_cast<int>(hexDigits));
    for (const int c : kEntryColumns)
        header->resizeSection(c, hexDigits <= 8 ? kThunkColumnWidths[c] : std::max(kThunkColumnWidths[c], fit));
}

void ImportTablePage::clearTree() {
    state_.treeModel->clear();
    ++state_.rootItem;
}

void ImportTablePage::clearDescriptor() {
    setControlText(ids::kDllName, {});
    for (int id : kDescriptorEdits) setControlText(id, {});
    state_.thunkRows->clear();
}

void ImportTablePage::onTreeSelection(const QModelIndex& current) {
    // While a close empties the views the tree reports its own changes; the
    // image behind them is already gone.
    if (image_.resetting) return;
    const ImportTreeModel* model = state_.treeModel;
    if (!current.isValid() || !model->hasChildren(current)) return;
    if (model->isRoot(current)) return;
    // Thrown no further: the selection model that reports this is Qt's.
    try {
        showImportDescriptor(model->bytes(current));
    } catch (const std::bad_alloc&) {
        clearDescriptor();
        if (onOutOfMemory) onOutOfMemory();
    }
}

void ImportTablePage::showImportDescriptor(const std::string& dllName) {
    const imports::DescriptorPanel panel = imports::ShowImportDescriptor(model_, dllName);
    state_.thunkRows->clear();
    setControlText(ids::kDllName, platform::ShownLatin1(panel.dllName));
    if (!panel.found) return;
    for (std::size_t i = 0; i < panel.fields.size(); ++i)
        setControlText(kDescriptorEdits[i], platform::Latin1(panel.fields[i]));
    state_.thunkWindow->setWindowTitle(platform::ShownLatin1(panel.caption));

    platform::ReportCells cells;
    std::size_t characters = 0;
    for (const auto& row : panel.rows)
        for (const std::string& cell : row) characters += cell.size();
    // The list keeps a little for each row as Qt allocates, which does not fail gracefully.
    if (!platform::MemoryToSpare(platform::kPaintRoom + panel.rows.size() * platform::kListBytesPerRow))
        throw std::bad_alloc();
    cells.reserve(panel.rows.size() * 4, characters);
    for (const auto& row : panel.rows)
        for (const std::string& cell : row) cells.add(cell);
    state_.thunkRows->setRows(std::move(cells));
}

void ImportTablePage::showThunkWindow() {
    QWidget* w = state_.thunkWindow;
    if (!thunkWindowPlaced_) {
        // Its template puts it at the top-left corner of the page that owns it.
        const auto& t = res::ThunkWindowTemplate();
        platform::PlaceOnScreen(w, mapToGlobal(QPoint(baseUnits().toPixelsX(t.x), baseUnits().toPixelsY(t.y))));
        thunkWindowPlaced_ = true;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace korvane::views
