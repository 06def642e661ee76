#include "views/imports/import_table_page.h"

namespace korvane::views {

ImportTablePage::ImportTablePage(QWidget* tabControl, LoadedImage& image, ImportViewState& state,
                                 platform::DialogClassCursor& classCursor)
    : TemplateWindow(res::ImportPageTemplate(), tabControl), image_(image), state_(state) {
    (void)classCursor;
    platform::WatchEditFocus(this, [this](int id, QLineEdit* edit) {
        if (onEditFocus) onEditFocus(id, edit);
    });
}

void ImportTablePage::fillTree() { (void)image_; (void)state_; }
void ImportTablePage::clearTree() {}
void ImportTablePage::clearDescriptor() {}

}  // namespace korvane::views
