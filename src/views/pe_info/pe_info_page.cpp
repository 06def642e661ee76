#include "views/pe_info/pe_info_page.h"

#include "views/pe_info/pe_info_texts.h"

namespace korvane::views {

PeInfoPage::PeInfoPage(QWidget* tabControl, const LoadedImage& image)
    : TemplateWindow(res::PeInfoPageTemplate(), tabControl), image_(image) {
    platform::WatchEditFocus(this, [this](int id, QLineEdit* edit) {
        if (onEditFocus) onEditFocus(id, edit);
    });
}

void PeInfoPage::fill() {
    for (const PeInfoText& t : PeInfoTexts(image_.nt)) setControlText(t.controlId, platform::Latin1(t.text));
}

void PeInfoPage::clear() {
    for (int id : kPeInfoFieldIds) setControlText(id, {});
}

}  // namespace korvane::views
