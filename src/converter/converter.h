#pragma once
// Converter mode: the "RVA-To-Offset" check box, its cursor, and the
// conversion of a focused RVA field into a file offset.

#include <QPointer>
#include <memory>

#include "image/loaded_image.h"
#include "platform/ui/class_cursor.h"

class QCheckBox;
class QLineEdit;

namespace korvane::converter {

// Qt chains event filters, so the four fields need no saved procedure of
// their own: every event the converter does not act on goes on as before.
struct ConverterState {
    bool converterMode = false;
};

class RvaFieldFilter;

class Converter {
public:
    Converter(ConverterState& state, const LoadedImage& image, platform::DialogClassCursor& classCursor,
              QCheckBox* checkBox, QLineEdit* originalRva, QLineEdit* offset);
    ~Converter();

    void setConverterMode(bool on);  // SetConverterMode
    void onCheckBox();               // OnConverterCheckBox
    // Gives the four RVA fields (1109, 1116, 1119, 1120) their own pointer
    // handling: they never show the text I-beam, only the pointer of the
    // window around them. Call once, after the pages have been built.
    void subclassRvaFields(QLineEdit* entryPoint, QLineEdit* originalFirstThunk, QLineEdit* name,
                           QLineEdit* firstThunk);
    // A page's edit `id` has gained the focus.
    void convertRvaField(int id, QLineEdit* edit);  // ConvertRvaField

private:
    friend class RvaFieldFilter;

    ConverterState& state_;
    const LoadedImage& image_;
    platform::DialogClassCursor& classCursor_;
    QCheckBox* checkBox_;
    QLineEdit* originalRva_;
    QLineEdit* offset_;
    std::unique_ptr<RvaFieldFilter> filter_;
    // The RVA field whose focus merely came back from a menu, set just before
    // that focus event reaches convertRvaField.
    QPointer<QLineEdit> focusBackFromMenu_;
};

}  // namespace korvane::converter
