#include "views/directories/directories_page.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <algorithm>

#include "platform/ui/copy_text.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/report_list_view.h"
#include "resources/control_ids.h"
#include "views/directories/directory_tree_model.h"

namespace korvane::views {

namespace {

// The tree's place in dialog units, left of the list the template puts beside it.
constexpr int kTreeX = 3, kTreeY = 3, kTreeWidth = 120;
// The label column's width in pixels before a structure is selected.
constexpr int kLabelWidth = 120;

}  // namespace

DirectoriesPage::DirectoriesPage(QWidget* tabControl, const model::Image& image)
    : TemplateWindow(res::DirectoryPageTemplate(), tabControl), image_(image) {
    const platform::DialogBaseUnits& u = baseUnits();
    const res::DialogTemplate& t = res::DirectoryPageTemplate();
    model_ = new DirectoryTreeModel(this);
    tree_ = new QTreeView(this);
    tree_->setGeometry(u.toPixelsX(kTreeX), u.toPixelsY(kTreeY), u.toPixelsX(kTreeWidth),
                       u.toPixelsY(t.height - 2 * kTreeY));
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setModel(model_);
    tree_->setAccessibleName(QStringLiteral("Directories"));

    list_ = listView(ids::kDirectoryFields);
    fields_ =
        new platform::ReportListModel({{QStringLiteral("Field"), kLabelWidth}, {QStringLiteral("Value"), 100}}, this);
    fields_->attachTo(list_);
    // The value, last, has what room the label leaves.
    list_->setLastColumnFillsWidth();
    // The tree first, as it stands first from the left.
    setTabOrder(tree_, list_);

    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { showNode(model_->node(current)); });

    // Copy in both: the tree's item with its parts, the list's selected fields.
    const platform::CopySource item = platform::SelectedItemSource(tree_);
    platform::AddCopyMenu(tree_, platform::EnableCopy(tree_, item), item.hasSelection);
    const platform::CopySource rows = platform::SelectedRowsSource(list_);
    platform::AddCopyMenu(list_, platform::EnableCopy(list_, rows), rows.hasSelection);
}

void DirectoriesPage::fill() {
    model_->setNodes(DirectoryNodes(image_));
    // The first structure's fields at once, where a user looks first.
    const QModelIndex first = model_->index(0, 0);
    if (first.isValid()) tree_->setCurrentIndex(first);
}

void DirectoriesPage::clear() {
    model_->clear();
    fields_->clear();
}

void DirectoriesPage::showNode(const DirectoryNode* node) {
    if (!node) {
        fields_->clear();
        return;
    }
    // A part's rows are made now that it is selected, after its fields.
    const model::FieldTexts rows = node->selectedRows ? node->selectedRows() : model::FieldTexts();
    platform::ReportCells cells;
    std::size_t characters = 0;
    for (const model::FieldTexts* list : {&node->fields, &rows})
        for (const model::FieldText& f : *list) characters += f.label.size() + f.text.size();
    cells.reserve(2 * (node->fields.size() + rows.size()), characters);
    // The labels whole, but never more than half the list.
    int labelWidth = 0;
    for (const model::FieldTexts* list : {&node->fields, &rows})
        for (const model::FieldText& f : *list) {
            cells.add(f.label);
            cells.add(f.text);
            labelWidth = std::max(labelWidth, list_->columnWidthForText(platform::Latin1(f.label)));
        }
    fields_->setRows(std::move(cells));
    if (labelWidth > 0) list_->header()->resizeSection(0, std::min(labelWidth, list_->width() / 2));
}

}  // namespace korvane::views
