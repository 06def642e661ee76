#pragma once
// The "Section Headers" page: one row per section header, the popup with
// "Dump Section", and the button "Split file in sections".

#include <functional>

#include "image/loaded_image.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

class SectionHeadersPage : public platform::TemplateWindow {
    Q_OBJECT
public:
    SectionHeadersPage(QWidget* tabControl, const LoadedImage& image);

    void fill();   // FillSectionList
    void clear();  // ClearSectionList

    std::function<void(int sectionIndex)> onDumpSection;  // command 1011
    std::function<void()> onSplit;                        // button 1019, only while an image is open

private:
    const LoadedImage& image_;
};

}  // namespace korvane::views
