#pragma once
// The "Section Headers" page: one row per section header, the popup with
// "Dump Section", and the button "Split file in sections".

#include <cstdint>
#include <functional>
#include <vector>

#include "model/image.h"
#include "platform/memory.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/template_window.h"

class QMenu;

namespace korvane::views {

class SectionHeadersPage : public platform::TemplateWindow {
    Q_OBJECT
public:
    SectionHeadersPage(QWidget* tabControl, const model::Image& image);

    // FillSectionList; throws std::bad_alloc when memory runs out for the
    // rows or there is no room to show them.
    void fill();
    void clear();  // ClearSectionList

    // A command reaching the page: 1011 from the popup, 1019 from the button.
    void command(int id);

    // A right-click in the list at `globalPos`: the popup opens there, without
    // waiting for a choice, when at least one row is selected.
    void rightClick(const QPoint& globalPos);

    platform::ReportListView* sectionList() const { return list_; }
    platform::ReportListModel* rowModel() const { return model_; }
    QMenu* popupMenu() const { return menu_; }
    // The lowest selected row, or -1 when none is selected.
    int firstSelectedRow() const;

    std::function<void(int sectionIndex)> onDumpSection;  // command 1011
    std::function<void()> onSplit;                        // button 1019, only while an image is open

    // Asked, before the list is given its rows, whether that many more bytes
    // can be had (platform::MemoryToSpare; a test may answer instead).
    std::function<bool(std::size_t bytes)> memoryToSpare = platform::MemoryToSpare;

private:
    const model::Image& image_;
    platform::ReportListView* list_ = nullptr;
    platform::ReportListModel* model_ = nullptr;
    QMenu* menu_ = nullptr;
    std::vector<std::uint32_t> characteristics_;  // per row, for its cell's tooltip
};

}  // namespace korvane::views
