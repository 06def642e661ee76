#include "image/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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

// A file opened shared up to this size is read whole instead of mapped.
// Measured: a read whole is quicker than a mapping up to some 400 KiB on one
// thread, and keeps the threads of a scan off the address-space lock.
constexpr std::uint64_t kReadWholeUpTo = std::uint64_t{256} << 10;

// The room a thread keeps from the last small file it closed, so that a scan
// of many files allocates and faults in its buffer once, not once a file.
struct SpareRoom {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t room = 0;
};
thread_local SpareRoom t_spareRoom;

void GiveBackRoom(LoadedImage& image) {
    if (!image.bytesRead) return;
    if (image.bytesReadRoom > t_spareRoom.room) {
        t_spareRoom.bytes = std::move(image.bytesRead);
        t_spareRoom.room = image.bytesReadRoom;
    }
    image.bytesRead.reset();
    image.bytesReadRoom = 0;
}

// Reads the whole file into the image's own buffer, the head already read
// copied in. A read that comes up short (the file was cut since its fstat,
// or cannot be read) leaves zeros as a mapping's lost pages would, and marks
// the bytes as changed. False when no buffer could be had: map instead.
bool ReadWhole(LoadedImage& image) {
    const auto size = static_cast<std::size_t>(image.fileSize);
    if (t_spareRoom.room >= size) {
        image.bytesRead = std::move(t_spareRoom.bytes);
        image.bytesReadRoom = t_spareRoom.room;
        t_spareRoom.room = 0;
    } else {
        image.bytesRead.reset(new (std::nothrow) std::uint8_t[size]);
        if (!image.bytesRead) return false;
        image.bytesReadRoom = size;
    }
    std::uint8_t* bytes = image.bytesRead.get();
    std::memcpy(bytes, image.head.data(), image.headSize);
    std::size_t got = image.headSize;
    if (got == image.head.size() && got < size) got += image.fileHandle.readAt(got, bytes + got, size - got);
    if (got < size) {
        std::memset(bytes + got, 0, size - got);
        image.changeSeen = true;
    }
    return true;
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
    GiveBackRoom(image);
    image.fileWatch.stop();
    image.folder = platform::Folder();
    image.openStamp.reset();
    image.changeSeen = false;
    image.openForWritingElsewhere = false;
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
        // A writer that began before the open stamped the file's times then:
        // the stamp cannot tell what it writes meanwhile, the probe can.
        image.openForWritingElsewhere =
            platform::ReadLease::Probe(image.fileHandle.descriptor(), image.watchCalls->setReadLease) ==
            platform::ReadLease::Outcome::InUse;
    } else {
        std::string folder, name;
        platform::SplitPath(path, folder, name);
        image.folder = platform::Folder::Open(folder);
        image.fileWatch = platform::FileWatch::Start(image.fileHandle, path, *image.watchCalls);
        if (image.fileWatch.inUse())
            return Refuse(image,
                          Refusal(pe::OpenErrorKind::CannotOpen, "open or mapped for writing by another program"));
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

    if (shared && image.fileSize <= kReadWholeUpTo && ReadWhole(image)) {
        Adopt(image, ByteView(image.bytesRead.get(), static_cast<std::size_t>(image.fileSize)));
        return {};
    }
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
        if (image.openForWritingElsewhere || image.changeSeen || image.mappingHandle.pagesLost()) return true;
        const auto now = platform::StampOf(image.fileHandle);
        return !now || !platform::SameBytesAs(*image.openStamp, *now);
    }
    // The watch is asked even when a lost page already gives the answer: the
    // asking empties the notifications an event loop may be woken by.
    const bool changed = image.fileWatch.changed(image.fileHandle);
    return image.mappingHandle.pagesLost() || image.changeSeen || changed;
}

std::string ChangeReason(const LoadedImage& image) {
    if (image.openForWritingElsewhere) return "another program had it open or mapped for writing";
    return "what was shown for it may be wrong";
}

std::string FileSizeText(std::uint64_t size) {
    if (size <= UINT32_MAX) return Hex8(static_cast<std::uint32_t>(size));
    char digits[17];
    const int n = std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(size));
    return std::string(digits, static_cast<std::size_t>(n));
}

}  // namespace korvane
