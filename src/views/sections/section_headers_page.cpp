#include "views/sections/section_headers_page.h"

namespace korvane::views {

SectionHeadersPage::SectionHeadersPage(QWidget* tabControl, const LoadedImage& image)
    : TemplateWindow(res::SectionPageTemplate(), tabControl), image_(image) {}

void SectionHeadersPage::fill() { (void)image_; }

void SectionHeadersPage::clear() {}

}  // namespace korvane::views
