#include "image/image_file.h"

#include "image/number_text.h"

namespace korvane {

namespace {

void Release(LoadedImage& image) {
    image.viewBase = ByteView();
    image.sections = SectionTable();
    image.mappingHandle.unmap();
    image.fileHandle.close();
}

}  // namespace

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
    // A seek with no high part takes a top-bit e_lfanew as a negative distance.
    if (image.e_lfanew & 0x80000000u) return fail(kNotValidPe);
    if (image.fileHandle.readAt(image.e_lfanew, image.ntHeaders.data(), pe::kNtHeadersSize) != pe::kNtHeadersSize)
        return fail(kNotValidPe);
    if (image.nt32(pe::kSignature) != pe::kPeSignature) return fail(kNotValidPe);

    image.mappingHandle = platform::Mapping::MapReadOnly(image.fileHandle, size);
    if (!image.mappingHandle.isMapped()) return fail(kCouldNotMap);
    image.viewBase = ByteView(image.mappingHandle.data(), image.mappingHandle.size());
    image.sections = SectionTable(image.viewBase, image.e_lfanew, image.numberOfSections());

    ctx.views.fillSectionList();
    ctx.views.fillPeInfoPage();
    ctx.views.fillImportTree();
    return {};
}

void OpenImage(ImageContext& ctx) {
    FileDialogState& d = ctx.dialog;
    d.flags = ofn::kOpenFlags;
    d.title = kOpenTitle;
    d.filter = &FilterBlock();
    if (!RunFileDialog(ctx.dialogs, d, /*save=*/false)) return;
    if (ctx.image.imageOpen) CloseImage(ctx.image, ctx.views);
    LoadImageFile(ctx, d.pathBuffer);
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
