#include "converter/converter.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

#include "converter/hex_rva.h"
#include "platform/ui/images.h"
#include "platform/ui/template_window.h"

namespace korvane::converter {

// Installed on the four RVA fields after the pages' own focus watchers, so it
// sees each event first (Qt runs the filter installed last first).
class RvaFieldFilter : public QObject {
public:
    explicit RvaFieldFilter(Converter& converter) : converter_(converter) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = static_cast<QLineEdit*>(watched);
        switch (event->type()) {
        case QEvent::CursorChange:
            // QLineEdit puts its I-beam back on its own (setReadOnly does);
            // take it off again so the field shows its window's pointer.
            if (edit->testAttribute(Qt::WA_SetCursor)) edit->unsetCursor();
            break;
        case QEvent::FocusIn: {
            // A closing menu or context menu, or leaving the menu bar, hands
            // the focus back to a field that kept it all along.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool fromMenu = reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
            converter_.focusBackFromMenu_ = fromMenu ? edit : nullptr;
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    Converter& converter_;
};

Converter::Converter(ConverterState& state, const LoadedImage& image, platform::DialogClassCursor& classCursor,
                     QCheckBox* checkBox, QLineEdit* originalRva, QLineEdit* offset)
    : state_(state),
      image_(image),
      classCursor_(classCursor),
      checkBox_(checkBox),
      originalRva_(originalRva),
      offset_(offset),
      filter_(std::make_unique<RvaFieldFilter>(*this)) {}

Converter::~Converter() = default;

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

void Converter::subclassRvaFields(QLineEdit* entryPoint, QLineEdit* originalFirstThunk, QLineEdit* name,
                                  QLineEdit* firstThunk) {
    for (QLineEdit* edit : {entryPoint, originalFirstThunk, name, firstThunk}) {
        if (!edit) continue;
        edit->unsetCursor();
        edit->installEventFilter(filter_.get());
    }
}

void Converter::convertRvaField(int id, QLineEdit* edit) {
    const bool backFromMenu = edit && focusBackFromMenu_ == edit;
    focusBackFromMenu_ = nullptr;
    if (!state_.converterMode || !IsRvaField(id) || !edit || backFromMenu) return;

    const std::string text = ReadFieldText(platform::ToLatin1(edit->text()));
    if (text.empty()) return;
    const std::string offset = OffsetFieldText(text, [this](std::uint32_t rva) { return image_.rvaToOffset(rva); });

    originalRva_->setText(platform::Latin1(text));
    originalRva_->setCursorPosition(0);
    offset_->setText(platform::Latin1(offset));
    offset_->setCursorPosition(0);
}

}  // namespace korvane::converter
