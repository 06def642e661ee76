#pragma once
// The "Export Table" page: the fields of IMAGE_EXPORT_DIRECTORY and the list
// of exported functions, sorted by a click on a column header.

#include "image/loaded_image.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

class ExportListModel;

class ExportTablePage : public platform::TemplateWindow {
    Q_OBJECT
public:
    ExportTablePage(QWidget* tabControl, const LoadedImage& image);

    void fill();   // FillExportTable
    void clear();  // ClearExportTable

    platform::ReportListView* exportList() const { return list_; }
    ExportListModel* rowModel() const { return model_; }

private:
    // Back to ordinal order, as a fill shows it, without sorting anything.
    void resetSortIndicator();

    const LoadedImage& image_;
    platform::ReportListView* list_ = nullptr;
    ExportListModel* model_ = nullptr;
    bool settingIndicator_ = false;
};

}  // namespace korvane::views
