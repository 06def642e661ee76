#include "image/image_file.h"

#include <algorithm>
#include <new>

#include "image/number_text.h"

namespace korvane {

namespace {

void Release(LoadedImage& image) {
    image.viewBase = ByteView();
    image.sections = SectionTable();
    image.mappingHandle.unmap();
    image.fileWatch.stop();
    image.fileHandle.close();
}

// The header test shared by files and in-memory bytes: e_lfanew taken from
// the DOS header copy, then the NT headers copy must be whole and carry "PE\0\0".
bool HeadersValid(const LoadedImage& image, std::size_t ntBytesRead) {
    if (image.e_lfanew & 0x80000000u) return false;  // a seek with no high part takes it as negative
    return ntBytesRead == pe::kNtHeadersSize && image.nt32(pe::kSignature) == pe::kPeSignature;
}

}  // namespace

bool AdoptImageBytes(LoadedImage& image, ByteView bytes) {
    Release(image);
    image.imageOpen = false;
    image.dosHeader.fill(0);
    image.ntHeaders.fill(0);
    const std::uint8_t* dos = bytes.at(0, pe::kDosHeaderSize);
    if (!dos) return false;
    std::copy(dos, dos + pe::kDosHeaderSize, image.dosHeader.begin());
    image.e_lfanew = LoadU32(image.dosHeader.data() + pe::kLfanewOffset);
    const std::uint8_t* nt = bytes.at(image.e_lfanew, pe::kNtHeadersSize);
    if (nt) std::copy(nt, nt + pe::kNtHeadersSize, image.ntHeaders.begin());
    if (!HeadersValid(image, nt ? pe::kNtHeadersSize : 0)) {
        image.dosHeader.fill(0);
        image.ntHeaders.fill(0);
        return false;
    }
    image.viewBase = bytes;
    image.sections = SectionTable(image.viewBase, image.e_lfanew, image.numberOfSections());
    image.imageOpen = true;
    return true;
}

std::string LoadImageFile(ImageContext& ctx, const std::string& path) {
    LoadedImage& image = ctx.image;
    const auto fail = [&](const char* message) {
        Release(image);
        image.dosHeader.fill(0);
        image.ntHeaders.fill(0);
        image.imageOpen = false;
        ctx.dialogs.messageBox(message, "");
        return std::string(message);
    };

    image.fileHandle = platform::File::OpenExclusiveForReading(path);
    if (!image.fileHandle.isOpen()) {
        ctx.dialogs.messageBox(kCouldNotOpen, "");
        return kCouldNotOpen;
    }
    image.fileWatch = platform::FileWatch::Start(image.fileHandle, path);
    image.imagePath = path;
    image.imageOpen = true;

    const std::uint64_t size = image.fileHandle.size();
    ctx.views.setFileInfo(path, Hex8(static_cast<std::uint32_t>(size)));

    // Fresh copies for every file, so a short file is never judged on an
    // earlier file's bytes.
    image.dosHeader.fill(0);
    image.ntHeaders.fill(0);
    if (image.fileHandle.readAt(0, image.dosHeader.data(), pe::kDosHeaderSize) != pe::kDosHeaderSize)
        return fail(kNotValidPe);
    image.e_lfanew = LoadU32(image.dosHeader.data() + pe::kLfanewOffset);
    const std::size_t ntRead = (image.e_lfanew & 0x80000000u)
                                   ? 0
                                   : image.fileHandle.readAt(image.e_lfanew, image.ntHeaders.data(), pe::kNtHeadersSize);
    if (!HeadersValid(image, ntRead)) return fail(kNotValidPe);

    image.mappingHandle = platform::Mapping::MapReadOnly(image.fileHandle, size);
    if (!image.mappingHandle.isMapped()) return fail(kCouldNotMap);
    image.viewBase = ByteView(image.mappingHandle.data(), image.mappingHandle.size());
    image.sections = SectionTable(image.viewBase, image.e_lfanew, image.numberOfSections());

    try {
        ctx.views.fillSectionList();
        ctx.views.fillPeInfoPage();
        ctx.views.fillImportTree();
    } catch (const std::bad_alloc&) {
        // What the fills made so far goes with the image, which frees the
        // memory the message box needs.
        CloseImage(image, ctx.views);
        ctx.dialogs.messageBox(kNotEnoughMemory, "");
        return kNotEnoughMemory;
    }
    // Shown over the filled views, so the user sees what the note is about.
    if (image.isPe32Plus()) ctx.dialogs.messageBox(kPe32PlusWarning, "");
    return {};
}

bool BytesChangedSinceOpen(const LoadedImage& image) {
    if (!image.imageOpen) return false;
    // The watch is asked even when a lost page already gives the answer: the
    // asking empties the notifications an event loop may be woken by.
    const bool changed = image.fileWatch.changed(image.fileHandle);
    return image.mappingHandle.pagesLost() || changed;
}

namespace {

void PrepareOpenDialog(FileDialogState& d) {
    d.flags = ofn::kOpenFlags;
    d.title = kOpenTitle;
    d.filter = &FilterBlock();
}

// From here on an open is the same whoever chose the file.
void OpenChosenFile(ImageContext& ctx) {
    if (ctx.image.imageOpen) CloseImage(ctx.image, ctx.views);
    LoadImageFile(ctx, ctx.dialog.pathBuffer);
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

void CloseImage(LoadedImage& image, ImageViews& views) {
    image.resetting = true;
    Release(image);
    image.imageOpen = false;
    views.clearPeInfoPage();
    views.clearImportDescriptor();
    views.clearMainWindowFields();
    views.resetConverter();
    views.clearImportTree();
    views.clearSectionList();
    image.resetting = false;
}

}  // namespace korvane
