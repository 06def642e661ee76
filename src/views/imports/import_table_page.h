#pragma once
// The "Import Table" page: the import tree, the descriptor fields of the
// selected DLL, and the thunk window.

#include <functional>

#include "image/loaded_image.h"
#include "platform/ui/class_cursor.h"
#include "platform/ui/template_window.h"
#include "views/imports/import_view_state.h"

namespace korvane::views {

class ImportTablePage : public platform::TemplateWindow {
    Q_OBJECT
public:
    ImportTablePage(QWidget* tabControl, LoadedImage& image, ImportViewState& state,
                    platform::DialogClassCursor& classCursor);

    void fillTree();         // FillImportTree
    void clearTree();        // ClearImportTree
    void clearDescriptor();  // ClearImportDescriptor

    std::function<void(int id, QLineEdit* edit)> onEditFocus;

private:
    LoadedImage& image_;
    ImportViewState& state_;
};

}  // namespace korvane::views
