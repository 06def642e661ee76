#include "converter/converter.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/ui/images.h"

namespace korvane::converter {

Converter::Converter(ConverterState& state, const LoadedImage& image, platform::DialogClassCursor& classCursor,
                     QCheckBox* checkBox, QLineEdit* originalRva, QLineEdit* offset)
    : state_(state), image_(image), classCursor_(classCursor), checkBox_(checkBox), originalRva_(originalRva),
      offset_(offset) {}

void Converter::setConverterMode(bool on) {
    state_.converterMode = on;
    classCursor_.set(on ? platform::ConverterCursor() : QCursor(Qt::ArrowCursor));
}

void Converter::onCheckBox() {
    if (!image_.imageOpen) {
        checkBox_->setChecked(false);
        return;
    }
    setConverterMode(checkBox_->isChecked());
}

void Converter::subclassRvaFields(QLineEdit*, QLineEdit*, QLineEdit*, QLineEdit*) {}

void Converter::convertRvaField(int, QLineEdit*) { (void)originalRva_; (void)offset_; }

}  // namespace korvane::converter
