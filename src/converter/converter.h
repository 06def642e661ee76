#pragma once
// Converter mode: the "RVA-To-Offset" check box, its cursor, and the
// conversion of a focused RVA field into a file offset.

#include "image/loaded_image.h"
#include "platform/ui/class_cursor.h"

class QCheckBox;
class QLineEdit;

namespace korvane::converter {

struct ConverterState {
    bool converterMode = false;
};

class Converter {
public:
    Converter(ConverterState& state, const LoadedImage& image, platform::DialogClassCursor& classCursor,
              QCheckBox* checkBox, QLineEdit* originalRva, QLineEdit* offset);

    void setConverterMode(bool on);  // SetConverterMode
    void onCheckBox();               // OnConverterCheckBox
    // Gives the four RVA fields (1109, 1116, 1119, 1120) their own pointer handling.
    void subclassRvaFields(QLineEdit* entryPoint, QLineEdit* originalFirstThunk, QLineEdit* name,
                           QLineEdit* firstThunk);
    void convertRvaField(int id, QLineEdit* edit);  // ConvertRvaField

private:
    ConverterState& state_;
    const LoadedImage& image_;
    platform::DialogClassCursor& classCursor_;
    QCheckBox* checkBox_;
    QLineEdit* originalRva_;
    QLineEdit* offset_;
};

}  // namespace korvane::converter
