#pragma once
// The "PE Info" page: ten header fields of the open image.

#include <functional>

#include "model/image.h"
#include "platform/ui/template_window.h"

namespace korvane::views {

class PeInfoPage : public platform::TemplateWindow {
    Q_OBJECT
public:
    PeInfoPage(QWidget* tabControl, const model::Image& image);

    void fill();   // FillPeInfoPage
    void clear();  // ClearPeInfoPage

    // Every edit gaining the focus is handed on (the converter listens).
    std::function<void(int id, QLineEdit* edit)> onEditFocus;

private:
    const model::Image& image_;
};

}  // namespace korvane::views
