#include "app/open_controller.h"

#include <algorithm>
#include <new>
#include <utility>

#include "pe/number_text.h"

namespace korvane {

void PageList::insert(std::vector<Entry>& list, int order, Step step) const {
    const auto at = std::upper_bound(list.begin(), list.end(), std::pair{order, owner_}, [](auto key, const Entry& e) {
        return key < std::pair{e.order, e.owner};
    });
    list.insert(at, Entry{order, owner_, std::move(step)});
}

namespace {

void PrepareOpenDialog(FileDialogState& d) {
    d.flags = ofn::kOpenFlags;
    d.title = kOpenTitle;
    d.filter = &FilterBlock();
}

// From here on an open is the same whoever chose the file.
void OpenChosenFile(ImageContext& ctx) {
    LoadedImage& image = ctx.image;
    if (image.imageOpen) CloseImage(image, ctx.model, ctx.views);
    const LoadResult result = LoadImage(image, ctx.dialog.pathBuffer);
    // Path and size are shown as soon as the file is open, before its
    // headers are judged: a refused image still shows them.
    if (!result.error || result.error->kind != pe::OpenErrorKind::CannotOpen)
        ctx.views.showFileInfo(image.imagePath, FileSizeText(image.fileSize));
    if (result.error) {
        // The reason beneath, as korvane-dump gives it: a file in use, a signature missing.
        ctx.dialogs.messageBox(std::string(OpenErrorMessage(result.error->kind)), "", result.error->detail);
        return;
    }
    try {
        ctx.model = model::Image(image.viewBase);
        // The headers judged again from the mapping: a file rewritten since
        // they were read is refused as they now are.
        if (!ctx.model.valid()) {
            const pe::OpenErrorKind kind = ctx.model.error()->kind;
            CloseImage(image, ctx.model, ctx.views);
            ctx.dialogs.messageBox(std::string(OpenErrorMessage(kind)), "");
            return;
        }
        ctx.views.fillAll();
    } catch (const std::bad_alloc&) {
        // What the fills made so far goes with the image, which frees the
        // memory the message box needs.
        CloseImage(image, ctx.model, ctx.views);
        ctx.dialogs.messageBox(kNotEnoughMemory, "");
        return;
    }
    // Shown over the filled views, and once only: the user knows from then on.
    if (image.fileWatch.means() == platform::FileWatch::Means::StampOnly) {
        if (!image.toldUnwatched) ctx.dialogs.messageBox(kChangesUnseen, "");
        image.toldUnwatched = true;
    } else if (!image.fileWatch.toldOfEveryWriter()) {
        // Watched, but a writer through a shared mapping, or beneath an
        // overlay, is told of by nobody.
        if (!image.toldUntold) ctx.dialogs.messageBox(kWritersUntold, "");
        image.toldUntold = true;
    }
}

}  // namespace

void OpenImage(ImageContext& ctx) {
    PrepareOpenDialog(ctx.dialog);
    if (!RunFileDialog(ctx.dialogs, ctx.dialog, /*save=*/false)) return;
    OpenChosenFile(ctx);
}

void OpenImageFile(ImageContext& ctx, const std::string& path) {
    PrepareOpenDialog(ctx.dialog);
    // No filter was chosen, so the last choice stays preselected.
    StoreChosenPath(ctx.dialog, path);
    OpenChosenFile(ctx);
}

void CloseImage(LoadedImage& image, model::Image& model, const PageList& views) {
    image.resetting = true;
    views.stopAll();
    ReleaseImage(image);
    // The views let go of the model's tables before it goes; none reads
    // the mapping once the image is closed.
    views.clearAll();
    model = model::Image();
    image.resetting = false;
}

}  // namespace korvane
