// korvane-dump: what the viewer shows for each file, as text or JSON.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diff/run_diff.h"
#include "dump/dump_walk.h"
#include "dump/fd_stream.h"
#include "dump/json_printer.h"
#include "dump/options.h"
#include "dump/output.h"
#include "dump/text_printer.h"
#include "image/image_file.h"
#include "platform/file/output_file.h"

namespace {

using namespace korvane::dump;

// One line on standard error; what came from outside (a path, an argument)
// is escaped as the text format escapes it.
void Complain(const std::string& line) {
    const std::string shown = "korvane-dump: " + ShownPath(line) + "\n";
    const ssize_t ignored = ::write(STDERR_FILENO, shown.data(), shown.size());
    (void)ignored;
}

int WriteFailed(int error) {
    Complain(std::string("cannot write the output: ") + std::strerror(error));
    return kExitWriteFailed;
}

// The picture goes where it was named, but only into a file of its own: a
// symbolic link, a device or a file of other names found there (planted in
// a shared folder, say) is refused, and so are a folder and the image read.
// A picture cut short is not left behind.
int WritePicture(const std::string& to, const std::string& image, const std::string& svg) {
    using namespace korvane::platform;
    const auto failed = [&](const std::string& reason) {
        Complain(to + ": cannot write the picture: " + reason);
        return kExitWriteFailed;
    };
    struct stat input {};
    struct stat there {};
    if (image != kStdinName && ::stat(image.c_str(), &input) == 0 && ::stat(to.c_str(), &there) == 0 &&
        input.st_dev == there.st_dev && input.st_ino == there.st_ino)
        return failed("it is the file read");
    const WriteStatus status =
        WriteWholeFile(to, OutputTarget::OwnFile, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
    return status.ok() ? 0 : failed(ReasonOf(status));
}

// Flushes and closes standard output: a failure to write out what was
// buffered, or told only at the close (some file systems), is a failed write too.
int Finish(Output& out, int status) {
    out.flush();
    if (out.writeError() != 0) return WriteFailed(out.writeError());
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF) return WriteFailed(errno);
    return status;
}

// A closed standard output or error is held by the null device, so that no
// file the dump opens takes its number and receives the output. True when
// standard output was closed.
bool PlugClosedOutputs() {
    bool stdoutClosed = false;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        stdoutClosed |= fd == STDOUT_FILENO;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return stdoutClosed;
}

}  // namespace

int main(int argc, char** argv) {
    // "korvane-dump diff A B": the structural diff of two images, with its own options.
    if (argc > 1 && std::string_view(argv[1]) == "diff") {
        FdStream out(STDOUT_FILENO), err(STDERR_FILENO, true);
        return korvane::diff::RunDiff(std::vector<std::string>(argv + 2, argv + argc), out, err);
    }
    const bool stdoutClosed = PlugClosedOutputs();
    const Options options = ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : argc), argv + argc));
    if (!options.error.empty()) {
        Complain(options.error);
        std::fprintf(stderr, "%sTry 'korvane-dump --help'.\n", kUsage);
        return kExitUsage;
    }
    // Nothing is held while the output is written, so it goes out as it is made.
    Output out(STDOUT_FILENO);
    if (stdoutClosed) out.fail(EBADF);
    if (options.help || options.version) {
        out.text().append(options.help ? HelpText() : "korvane-dump " KORVANE_VERSION "\n");
        return Finish(out, 0);
    }

    std::unique_ptr<Printer> printer;
    if (options.format == Format::Text) printer = std::make_unique<TextPrinter>(out);
    else
        printer = std::make_unique<JsonPrinter>(
            out, options.format == Format::Json ? JsonPrinter::Framing::Array : JsonPrinter::Framing::Lines);
    int status = 0;
    const std::string* current = nullptr;
    std::string picture;
    try {
        for (const std::string& path : options.files) {
            current = &path;
            const DumpResult result =
                DumpFile(path, options.parts, *printer, Parts(), options.picture.empty() ? nullptr : &picture);
            // Each line goes out once its file is done; the other formats fill
            // whole blocks, so a run over many small files makes few writes.
            // What came before a refusal goes out first, so that a terminal shows
            // the message after the files before it.
            if (options.format == Format::Ndjson || !result.shown) out.flush();
            if (out.writeError() != 0) return WriteFailed(out.writeError());
            if (!result.shown) {
                status = 1;
                Complain(path + ": " + result.message + (result.reason.empty() ? "" : " (" + result.reason + ")"));
            }
        }
        printer->finish();
        // Only a file shown is drawn (a refused or changed one leaves no picture).
        if (!options.picture.empty() && !picture.empty()) {
            out.flush();
            if (const int failed = WritePicture(options.picture, options.files.front(), picture); failed != 0)
                return Finish(out, failed);
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out after the open (an open that runs out refuses the
        // file): the printer is in the middle of a file, so the run ends here,
        // and what was not yet written of that file is dropped.
        out.clear();
        Complain((current ? *current : std::string()) + ": " + korvane::kNotEnoughMemory);
        return kExitOutOfMemory;
    }
    return Finish(out, status);
}
