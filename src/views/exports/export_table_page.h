#pragma once
// The "Export Table" page: the fields of IMAGE_EXPORT_DIRECTORY and the list
// of exported functions, sorted by a click on a column header.

#include <cstddef>
#include <functional>

#include "image/loaded_image.h"
#include "model/image.h"
#include "platform/memory.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

class ExportListModel;

class ExportTablePage : public platform::TemplateWindow {
    Q_OBJECT
public:
    ExportTablePage(QWidget* tabControl, const LoadedImage& image, const model::Image& model);

    // FillExportTable; throws std::bad_alloc when memory runs out for the
    // rows or there is no room to show them.
    void fill();
    void clear();  // ClearExportTable

    platform::ReportListView* exportList() const { return list_; }
    ExportListModel* rowModel() const { return model_; }

    // Asked, before the list is given its rows, whether that many more bytes
    // can be had (platform::MemoryToSpare; a test may answer instead).
    std::function<bool(std::size_t bytes)> memoryToSpare = platform::MemoryToSpare;

private:
    // Back to ordinal order, as a fill shows it, without sorting anything.
    void resetSortIndicator();

    const LoadedImage& image_;
    const model::Image& imageModel_;
    platform::ReportListView* list_ = nullptr;
    ExportListModel* model_ = nullptr;
    bool settingIndicator_ = false;
};

}  // namespace korvane::views
