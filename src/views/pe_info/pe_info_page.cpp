#include "views/pe_info/pe_info_page.h"

#include <QLineEdit>

#include "model/headers/pe_info_texts.h"
#include "pe/flags.h"

namespace korvane::views {

PeInfoPage::PeInfoPage(QWidget* tabControl, const model::Image& image)
    : TemplateWindow(res::PeInfoPageTemplate(), tabControl), image_(image) {
    platform::WatchEditFocus(this, [this](int id, QLineEdit* edit) {
        if (onEditFocus) onEditFocus(id, edit);
    });
}

void PeInfoPage::fill() {
    for (const PeInfoText& t : PeInfoTexts(image_.nt())) setControlText(t.controlId, platform::Latin1(t.text));
    // The flags the Characteristics value stands for, by name.
    edit(ids::kCharacteristics)
        ->setToolTip(
            platform::Latin1(pe::FlagNamesText(pe::FileCharacteristicsNames(image_.nt().file.characteristics))));
}

void PeInfoPage::clear() {
    for (int id : kPeInfoFieldIds) setControlText(id, {});
    edit(ids::kCharacteristics)->setToolTip({});
}

}  // namespace korvane::views
