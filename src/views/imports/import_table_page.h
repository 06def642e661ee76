#pragma once
// The "Import Table" page: the import tree, the descriptor fields of the
// selected DLL, and the thunk window.

#include <cstdint>
#include <functional>
#include <string>

#include "image/loaded_image.h"
#include "model/image.h"
#include "platform/ui/class_cursor.h"
#include "platform/ui/template_window.h"
#include "views/imports/import_view_state.h"

class QModelIndex;

namespace korvane::views {

class ImportTablePage : public platform::TemplateWindow {
    Q_OBJECT
public:
    ImportTablePage(QWidget* tabControl, const LoadedImage& image, const model::Image& model, ImportViewState& state,
                    platform::DialogClassCursor& classCursor);

    void fillTree();         // FillImportTree
    void clearTree();        // ClearImportTree
    void clearDescriptor();  // ClearImportDescriptor

    // Fills the descriptor fields, the thunk window's caption and its list for
    // the DLL item text `dllName`; shows or hides nothing.
    void showImportDescriptor(const std::string& dllName);
    // Button "OriginalFirstThunk".
    void showThunkWindow();

    std::function<void(int id, QLineEdit* edit)> onEditFocus;
    // Memory ran out for a selection's panel (which is empty again) or for
    // opening every item ("*", which then opens nothing).
    std::function<void()> onOutOfMemory;

private:
    void onTreeSelection(const QModelIndex& current);
    // Sizes the thunk list's entry columns for entries of `hexDigits` digits.
    void fitThunkEntryColumns(std::uint32_t hexDigits);

    const LoadedImage& image_;
    const model::Image& model_;
    ImportViewState& state_;
    bool thunkWindowPlaced_ = false;
    std::uint32_t thunkEntryDigits_ = 8;  // what the entry columns are sized for
};

}  // namespace korvane::views
