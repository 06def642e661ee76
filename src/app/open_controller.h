#pragma once
// The open and close as the user sees them: the open dialog, the message
// boxes, and the views filled and emptied in their fixed order. The loading
// itself is image/'s; headless callers (the dump, benchmarks, the fuzzer) use
// that directly and need none of this.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/file_dialog_state.h"
#include "image/image_file.h"
#include "image/loaded_image.h"
#include "model/image.h"
#include "platform/dialogs.h"

namespace korvane {

// Where each view's fill and clear stand among the others. An open fills the
// pages in this order once the image is mapped; a close runs the clears in
// theirs while `resetting` is set. A new page takes a number of each.
namespace fill_order {
inline constexpr int kSectionList = 10;
inline constexpr int kPeInfoPage = 20;
inline constexpr int kImportTree = 30;
inline constexpr int kExportTable = 40;
inline constexpr int kResources = 50;
inline constexpr int kDirectories = 55;
inline constexpr int kLayout = 60;
inline constexpr int kSignature = 65;
}  // namespace fill_order
namespace clear_order {
inline constexpr int kComparison = 5;  // the comparison with a second image ends with the first
inline constexpr int kPeInfoPage = 10;
inline constexpr int kImportDescriptor = 20;
inline constexpr int kMainWindowFields = 30;  // 1121, 1122, 1123, 1124
inline constexpr int kConverter = 40;         // uncheck 1045, converter mode off
inline constexpr int kImportTree = 50;
inline constexpr int kExportTable = 55;
inline constexpr int kResources = 57;
inline constexpr int kDirectories = 58;
inline constexpr int kLayout = 59;
inline constexpr int kSignature = 59;
inline constexpr int kSectionList = 60;
}  // namespace clear_order

// The views as the open and close drive them: each registers its steps once.
// A page made only when first shown registers its steps then, under its
// number (`setOwner`), and `fillOwner` runs its fills when it is made while
// an image is open.
class PageList {
public:
    using Step = std::function<void()>;
    using FileInfoStep = std::function<void(const std::string& path, const std::string& sizeText)>;
    static constexpr int kNoOwner = -1;

    // Steps of the same order run by their owner's number, then in the order
    // they were added: the same whichever page was made first.
    void addFill(int order, Step step) { insert(fills_, order, std::move(step)); }
    void addClear(int order, Step step) { insert(clears_, order, std::move(step)); }
    // Work a view does from the mapping between events, ended before the close releases it.
    void addStop(Step step) { stops_.push_back(Entry{0, owner_, std::move(step)}); }
    // The steps added from now on belong to the page numbered `owner`.
    void setOwner(int owner) { owner_ = owner; }
    // The File Info group of the main window (File Name 1123, File Size 1124).
    void setFileInfoStep(FileInfoStep step) { fileInfo_ = std::move(step); }

    void fillAll() const { run(fills_); }
    void clearAll() const { run(clears_); }
    // The fills of the page numbered `owner` alone, in their order.
    void fillOwner(int owner) const {
        for (const Entry& e : fills_)
            if (e.owner == owner) e.step();
    }
    void stopAll() const { run(stops_); }
    void showFileInfo(const std::string& path, const std::string& sizeText) const {
        if (fileInfo_) fileInfo_(path, sizeText);
    }

private:
    struct Entry {
        int order;
        int owner;
        Step step;
    };
    void insert(std::vector<Entry>& list, int order, Step step) const;
    static void run(const std::vector<Entry>& list) {
        for (const Entry& e : list) e.step();
    }

    std::vector<Entry> fills_, clears_, stops_;
    int owner_ = kNoOwner;
    FileInfoStep fileInfo_;
};

// Everything an open or close works on, owned by the application.
struct ImageContext {
    LoadedImage& image;
    model::Image& model;
    FileDialogState& dialog;
    platform::UserDialogs& dialogs;
    const PageList& views;
};

// Asks for a file; only when one is chosen closes the open image, then loads
// it and has the views filled. Refusals are told by message box. When memory
// runs out while the views are filled, the image is closed, every view
// emptied, and kNotEnoughMemory told.
void OpenImage(ImageContext& ctx);

// The same open with the file already chosen (a file dropped on the window):
// no dialog, but the dialog record is left as the open dialog would have left
// it when returning `path`, then the open image is closed and `path` opened.
void OpenImageFile(ImageContext& ctx, const std::string& path);

// Stops what the views read from the mapping between events, releases the
// image and empties every view, then lets its model go. Only while an image
// is open.
void CloseImage(LoadedImage& image, model::Image& model, const PageList& views);

}  // namespace korvane
