#include "views/pe_info/pe_info_page.h"

namespace korvane::views {

PeInfoPage::PeInfoPage(QWidget* tabControl, const LoadedImage& image)
    : TemplateWindow(res::PeInfoPageTemplate(), tabControl), image_(image) {
    platform::WatchEditFocus(this, [this](int id, QLineEdit* edit) {
        if (onEditFocus) onEditFocus(id, edit);
    });
}

void PeInfoPage::fill() { (void)image_; }

void PeInfoPage::clear() {}

}  // namespace korvane::views
