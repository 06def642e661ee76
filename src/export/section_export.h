#pragma once
// Writing section data to disk: one section under a name the user gives, or
// the whole file split into a header file and one file per section.

#include "image/file_dialog_state.h"
#include "image/loaded_image.h"
#include "platform/dialogs.h"

namespace korvane::exporting {

class SectionExport {
public:
    SectionExport(const LoadedImage& image, FileDialogState& dialog, platform::UserDialogs& dialogs)
        : image_(image), dialog_(dialog), dialogs_(dialogs) {}

    void dumpSection(int index);   // DumpSection
    void splitFileInSections();    // SplitFileInSections

private:
    const LoadedImage& image_;
    FileDialogState& dialog_;
    platform::UserDialogs& dialogs_;
};

}  // namespace korvane::exporting
