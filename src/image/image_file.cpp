#include "image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "pe/number_text.h"

namespace korvane {

namespace {

pe::OpenError Refusal(pe::OpenErrorKind kind, std::string detail) { return {kind, std::move(detail)}; }

LoadResult Refuse(LoadedImage& image, pe::OpenError error) {
    ReleaseImage(image);
    static_cast<pe::ImageHeaders&>(image) = pe::ImageHeaders();
    return {std::move(error)};
}

void Adopt(LoadedImage& image, ByteView view) {
    image.viewBase = view;
    image.sections = SectionTable(view, image.sectionTableOffset(), image.numberOfSections());
    image.imageOpen = true;
}

}  // namespace

std::string_view OpenErrorMessage(pe::OpenErrorKind kind) {
    switch (kind) {
    case pe::OpenErrorKind::CannotOpen:
        return kCouldNotOpen;
    case pe::OpenErrorKind::CannotMap:
        return kCouldNotMap;
    default:
        return kNotValidPe;
    }
}

void ReleaseImage(LoadedImage& image) {
    image.viewBase = ByteView();
    image.sections = SectionTable();
    image.mappingHandle.unmap();
    image.fileWatch.stop();
    image.openStamp.reset();
    image.headSize = 0;
    image.fileHandle.close();
    image.imageOpen = false;
}

LoadResult AdoptImageBytes(LoadedImage& image, ByteView bytes) {
    ReleaseImage(image);
    image.fileSize = bytes.size();
    if (auto error = pe::ReadImageHeaders(image, bytes)) return Refuse(image, std::move(*error));
    Adopt(image, bytes);
    return {};
}

LoadResult LoadImage(LoadedImage& image, const std::string& path, Holding holding) {
    ReleaseImage(image);
    image.imagePath = path;
    image.fileSize = 0;
    std::string whyNot;
    const bool shared = holding == Holding::Shared;
    struct stat opened {};
    image.fileHandle = shared ? platform::File::OpenSharedForReading(path, &whyNot, &opened)
                              : platform::File::OpenExclusiveForReading(path, &whyNot);
    if (!image.fileHandle.isOpen()) return Refuse(image, Refusal(pe::OpenErrorKind::CannotOpen, whyNot));
    if (shared) {
        // The stamp of the open's own fstat, taken before anything was read,
        // to compare with afterwards; a change after it shows there.
        image.openStamp = platform::StampOf(opened);
        image.fileSize = image.openStamp->size;
    } else {
        image.fileWatch = platform::FileWatch::Start(image.fileHandle, path, *image.watchCalls);
        if (image.fileWatch.inUse())
            return Refuse(image, Refusal(pe::OpenErrorKind::CannotOpen, "open or mapped for writing by another program"));
        image.fileSize = image.fileHandle.size();
    }

    image.headSize = image.fileHandle.readAt(
        0, image.head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(image.fileSize, image.head.size())));
    const auto read = [&image](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        if (offset <= image.headSize && length <= image.headSize - offset) {
            std::memcpy(out, image.head.data() + offset, length);
            return length;
        }
        return image.fileHandle.readAt(offset, out, length);
    };
    if (auto error = pe::ReadImageHeaders(image, image.fileSize, read)) return Refuse(image, std::move(*error));

    image.mappingHandle = platform::Mapping::MapReadOnly(image.fileHandle, image.fileSize);
    if (!image.mappingHandle.isMapped()) {
        const int err = errno;
        return Refuse(image, Refusal(pe::OpenErrorKind::CannotMap, err ? std::strerror(err) : ""));
    }
    Adopt(image, ByteView(image.mappingHandle.data(), image.mappingHandle.size()));
    return {};
}

bool BytesChangedSinceOpen(const LoadedImage& image) {
    if (!image.imageOpen) return false;
    if (image.openStamp) {
        const bool lost = image.mappingHandle.pagesLost();
        return lost || platform::StampOf(image.fileHandle) != image.openStamp;
    }
    // The watch is asked even when a lost page already gives the answer: the
    // asking empties the notifications an event loop may be woken by.
    const bool changed = image.fileWatch.changed(image.fileHandle);
    return image.mappingHandle.pagesLost() || changed;
}

}  // namespace korvane
