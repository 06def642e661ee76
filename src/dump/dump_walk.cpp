#include "dump/dump_walk.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

#include "dump/options.h"
#include "image/image_file.h"
#include "model/image.h"
#include "model/layout/layout_svg.h"
#include "pe/number_text.h"
#include "resources/labels.h"

namespace korvane::dump {

namespace {

// Standard input as a file of its own in memory, so that it is read by the
// same open as any file and nothing can change it while it is read.
struct StdinFile {
    int fd = -1;
    std::string reason;  // why it could not be read, when fd is -1
    ~StdinFile() {
        if (fd >= 0) ::close(fd);
    }
};

DumpResult Refused(Printer& printer, const std::string& shownPath, std::string message, std::string reason) {
    DumpResult result;
    result.message = std::move(message);
    result.reason = std::move(reason);
    const std::array<Field, 3> fields = {
        Field{"fileName", {}, shownPath, std::nullopt, Kind::kText, false, false, true},
        TextFact("error", result.message),
        TextFact("reason", result.reason, result.reason.empty()),
    };
    printer.refused(fields);
    return result;
}

// The last file's import tree, its memory kept for the next one's unless a
// huge file made it large: a run over many small files would otherwise
// allocate every tree anew.
constexpr std::size_t kTreeBytesKept = std::size_t{1} << 20;
std::unique_ptr<imports::ImportTree>& KeptTreeRoom() {
    static thread_local std::unique_ptr<imports::ImportTree> kept;
    return kept;
}
void KeepTreeRoom(std::unique_ptr<imports::ImportTree> room) {
    if (room && room->heldBytes() <= kTreeBytesKept) KeptTreeRoom() = std::move(room);
}

}  // namespace

int ReadWhole(int from, std::size_t limit, std::string& reason) {
    // A closed descriptor is told as such, before a new one can take its number.
    if (::fcntl(from, F_GETFD) < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    const int fd = ::memfd_create("korvane-dump-stdin", MFD_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    const auto fail = [&](std::string why) {
        ::close(fd);
        reason = std::move(why);
        return -1;
    };
    std::vector<char> buffer(std::size_t{1} << 16);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) return fd;
        const auto got = static_cast<std::size_t>(n);
        if (got > limit - total)
            return fail("more than the " + std::to_string(limit) + " bytes read from standard input");
        for (std::size_t done = 0; done < got;) {
            const ssize_t w = ::write(fd, buffer.data() + done, got - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return fail(std::strerror(w < 0 ? errno : EIO));
            done += static_cast<std::size_t>(w);
        }
        total += got;
    }
}

DumpResult DumpFile(const std::string& path, unsigned chosen, Printer& printer, std::span<const PartRecord> parts,
                    std::string* picture) {
    LoadedImage file;
    // Made in place: the model is large, and a run moves none of it.
    std::optional<model::Image> made;
    StdinFile stdinFile;
    std::string stdinPath;  // where standard input's copy is opened, by its descriptor
    if (path == kStdinName) {
        stdinFile.fd = ReadWhole(STDIN_FILENO, kStdinLimit, stdinFile.reason);
        if (stdinFile.fd < 0) return Refused(printer, path, kCouldNotOpen, stdinFile.reason);
        stdinPath = "/proc/self/fd/" + std::to_string(stdinFile.fd);
    }
    if (const LoadResult loaded = LoadImage(file, stdinPath.empty() ? path : stdinPath, Holding::Shared); !loaded)
        return Refused(printer, path, std::string(OpenErrorMessage(loaded.error->kind)), loaded.error->detail);

    std::string fileSize;
    try {
        // The open's section table moves in: nothing but the model translates here.
        made.emplace(file.viewBase, static_cast<const pe::ImageHeaders&>(file), std::move(file.sections));
        made->lendTreeRoom(std::move(KeptTreeRoom()));
        fileSize = FileSizeText(file.fileSize);
        for (const PartRecord& part : parts)
            if ((chosen & part.bit) && part.decide) part.decide(*made);
    } catch (const std::bad_alloc&) {
        // Refused as the viewer refuses it; nothing of the file is written yet.
        made.reset();
        ReleaseImage(file);
        return Refused(printer, path, kNotEnoughMemory, "");
    }

    // The text as the viewer shows it; the value is the size in bytes.
    const model::Image& image = *made;
    std::array<Field, 2> fileInfo = {
        TextField("fileName", res::labels::kFileName, path),
        NumberField("fileSize", res::labels::kFileSize, fileSize, file.fileSize),
    };
    fileInfo[0].path = true;
    printer.beginFile(res::labels::kFileInfo, fileInfo);
    // Another program may write the file while it is read (nothing locks
    // it); lost pages read as zeros, so what was shown cannot be trusted.
    bool changed = false;
    for (const PartRecord& part : parts)
        if ((chosen & part.bit) && !changed) changed = part.write(PartInput{part, image, &file}, printer);
    if (picture && !changed) {
        std::ostringstream svg;
        model::layout::WriteLayoutSvg(image, svg);
        *picture = std::move(svg).str();
    }
    changed = changed || BytesChangedSinceOpen(file);
    // A picture of bytes that changed meanwhile is not worth keeping.
    if (picture && changed) picture->clear();
    DumpResult result;
    if (changed) {
        result.message = kChangedWhileRead;
        result.reason = ChangeReason(file);
        printer.fields(std::array{TextFact("error", result.message), TextFact("reason", result.reason)});
    }
    result.shown = !changed;
    printer.endFile();
    // The model reads the mapping: it goes first, its tree's room kept for the next file.
    KeepTreeRoom(made->takeTreeRoom());
    made.reset();
    ReleaseImage(file);
    return result;
}

}  // namespace korvane::dump
