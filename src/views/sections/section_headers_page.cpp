#include "views/sections/section_headers_page.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <new>

#include "model/sections/section_rows.h"
#include "pe/flags.h"
#include "platform/ui/copy_text.h"
#include "resources/control_ids.h"

namespace korvane::views {

SectionHeadersPage::SectionHeadersPage(QWidget* tabControl, const model::Image& image)
    : TemplateWindow(res::SectionPageTemplate(), tabControl), image_(image) {
    list_ = listView(ids::kSectionList);
    const auto& captions = kSectionColumnCaptions;
    model_ = new platform::ReportListModel({{platform::Latin1(captions[0]), 60},
                                            {platform::Latin1(captions[1]), 70},
                                            {platform::Latin1(captions[2]), 80},
                                            {platform::Latin1(captions[3]), 65},
                                            {platform::Latin1(captions[4]), 70},
                                            {platform::Latin1(captions[5]), 85}},
                                           this);
    model_->attachTo(list_);
    model_->setToolTipSource([this](int row, int column) {
        if (column != kSectionCharacteristicsColumn || row < 0 ||
            static_cast<std::size_t>(row) >= characteristics_.size())
            return QString();
        return platform::Latin1(
            pe::FlagNamesText(pe::SectionCharacteristicsNames(characteristics_[static_cast<std::size_t>(row)])));
    });

    menu_ = new QMenu(this);
    QAction* dump = menu_->addAction(QStringLiteral("Dump Section"));
    dump->setData(ids::kCmdDumpSection);
    // QMenu hides itself before it reports the choice, as the popup closes
    // before its command arrives.
    connect(dump, &QAction::triggered, this, [this] { command(ids::kCmdDumpSection); });
    menu_->addAction(platform::EnableCopy(list_, platform::SelectedRowsSource(list_)));

    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { rightClick(list_->viewport()->mapToGlobal(pos)); });
    connect(button(ids::kSplitButton), &QPushButton::clicked, this, [this] { command(ids::kSplitButton); });
}

void SectionHeadersPage::fill() {
    const std::uint32_t count = image_.sectionCount();
    platform::ReportCells cells;
    // A name has at most 8 characters, and so has each number.
    cells.reserve(std::size_t{count} * kSectionColumns, std::size_t{count} * kSectionColumns * 8);
    characteristics_.clear();
    characteristics_.reserve(count);
    // Each header decoded where it lies: none is kept beside its cells.
    for (std::uint32_t i = 0; i < count; ++i) {
        const pe::SectionHeader h = image_.section(i);
        for (const std::string& text : FormatSectionRow(h)) cells.add(text);
        // Each row's Characteristics cell names its flags.
        characteristics_.push_back(h.characteristics);
    }
    // The list keeps a little for each row as Qt allocates, which does not fail gracefully.
    const std::size_t rows = cells.size() / kSectionColumns;
    if (!memoryToSpare(platform::kPaintRoom + rows * platform::kListBytesPerRow)) throw std::bad_alloc();
    // One reset for the whole table, however many sections there are.
    model_->setRows(std::move(cells));
}

void SectionHeadersPage::clear() {
    model_->clear();
    characteristics_.clear();
}

int SectionHeadersPage::firstSelectedRow() const {
    int lowest = -1;
    for (const QItemSelectionRange& range : list_->selectionModel()->selection())
        if (lowest < 0 || range.top() < lowest) lowest = range.top();
    return lowest;
}

void SectionHeadersPage::rightClick(const QPoint& globalPos) {
    if (!list_->selectionModel()->hasSelection()) return;
    menu_->popup(globalPos);
}

void SectionHeadersPage::command(int id) {
    if (id == ids::kCmdDumpSection) {
        // The rows may have gone while the menu was up; a dump needs a real row.
        const int row = firstSelectedRow();
        if (row >= 0 && onDumpSection) onDumpSection(row);
    } else if (id == ids::kSplitButton) {
        if (image_.valid() && onSplit) onSplit();
    }
}

}  // namespace korvane::views
