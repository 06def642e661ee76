#pragma once
// A page list whose steps only write down what they were asked, in order.

#include <string>
#include <vector>

#include "app/open_controller.h"
#include "image/loaded_image.h"

namespace korvane::test {

class RecordingViews : public PageList {
public:
    std::vector<std::string> calls;
    std::string path, sizeText;
    // When set, each call also notes whether the image was resetting then.
    const LoadedImage* image = nullptr;
    std::vector<bool> resetting;

    RecordingViews() {
        setFileInfoStep([this](const std::string& p, const std::string& s) {
            path = p;
            sizeText = s;
            note("setFileInfo");
        });
        addFill(fill_order::kSectionList, [this] { note("fillSectionList"); });
        addFill(fill_order::kPeInfoPage, [this] { note("fillPeInfoPage"); });
        addFill(fill_order::kImportTree, [this] { note("fillImportTree"); });
        addClear(clear_order::kPeInfoPage, [this] { note("clearPeInfoPage"); });
        addClear(clear_order::kImportDescriptor, [this] { note("clearImportDescriptor"); });
        addClear(clear_order::kMainWindowFields, [this] {
            path.clear();
            sizeText.clear();
            note("clearMainWindowFields");
        });
        addClear(clear_order::kConverter, [this] { note("resetConverter"); });
        addClear(clear_order::kImportTree, [this] { note("clearImportTree"); });
        addClear(clear_order::kSectionList, [this] { note("clearSectionList"); });
    }
    RecordingViews(const RecordingViews&) = delete;
    RecordingViews& operator=(const RecordingViews&) = delete;

private:
    void note(const char* call) {
        calls.push_back(call);
        if (image) resetting.push_back(image->resetting);
    }
};

}  // namespace korvane::test
