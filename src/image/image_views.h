#pragma once
// What opening and closing an image asks of the windows. The application
// implements it by handing each call to the view that owns it, so the image
// code drives the views without knowing them.

#include <string>

namespace korvane {

class ImageViews {
public:
    virtual ~ImageViews() = default;

    // File Info group of the main window (File Name 1123, File Size 1124).
    virtual void setFileInfo(const std::string& path, const std::string& sizeText) = 0;

    // Called by an open, in this order, once the image is mapped.
    virtual void fillSectionList() = 0;
    virtual void fillPeInfoPage() = 0;
    virtual void fillImportTree() = 0;
    virtual void fillExportTable() {}

    // Called by a close, in this order, while the image's `resetting` is set.
    virtual void clearPeInfoPage() = 0;
    virtual void clearImportDescriptor() = 0;
    virtual void clearMainWindowFields() = 0;   // 1121, 1122, 1123, 1124
    virtual void resetConverter() = 0;          // uncheck 1045, converter mode off
    virtual void clearImportTree() = 0;
    virtual void clearExportTable() {}
    virtual void clearSectionList() = 0;
};

}  // namespace korvane
