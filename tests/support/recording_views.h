#pragma once
// Image views that only write down what they were asked, in order.

#include <string>
#include <vector>

#include "image/image_views.h"
#include "image/loaded_image.h"

namespace korvane::test {

class RecordingViews : public ImageViews {
public:
    std::vector<std::string> calls;
    std::string path, sizeText;
    // When set, each call also notes whether the image was resetting then.
    const LoadedImage* image = nullptr;
    std::vector<bool> resetting;

    void setFileInfo(const std::string& p, const std::string& s) override {
        path = p;
        sizeText = s;
        note("setFileInfo");
    }
    void fillSectionList() override { note("fillSectionList"); }
    void fillPeInfoPage() override { note("fillPeInfoPage"); }
    void fillImportTree() override { note("fillImportTree"); }
    void clearPeInfoPage() override { note("clearPeInfoPage"); }
    void clearImportDescriptor() override { note("clearImportDescriptor"); }
    void clearMainWindowFields() override {
        path.clear();
        sizeText.clear();
        note("clearMainWindowFields");
    }
    void resetConverter() override { note("resetConverter"); }
    void clearImportTree() override { note("clearImportTree"); }
    void clearSectionList() override { note("clearSectionList"); }

private:
    void note(const char* call) {
        calls.push_back(call);
        if (image) resetting.push_back(image->resetting);
    }
};

}  // namespace korvane::test
