// korvane-dump: what the viewer shows for each file, as text or JSON.

#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "dump/dump_walk.h"
#include "dump/json_writer.h"
#include "dump/options.h"
#include "dump/output.h"
#include "dump/text_writer.h"
#include "image/image_file.h"

namespace {

// Writes that can never wait on a reader: output goes there as it is made,
// even while the file is held. Anything else (a pipe, a terminal) gets it
// only once the file has been released.
bool WritesNeverWait(int fd) {
    struct stat st {}, null {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane::dump;
    const Options options = ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : argc), argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "korvane-dump: %s\n%sTry 'korvane-dump --help'.\n", options.error.c_str(), kUsage);
        return 2;
    }
    Output out(WritesNeverWait(STDOUT_FILENO) ? STDOUT_FILENO : -1);
    if (options.help || options.version) {
        out.text().append(options.help ? HelpText() : "korvane-dump " KORVANE_VERSION "\n");
        return out.writeTo(STDOUT_FILENO) ? 0 : 2;
    }

    std::unique_ptr<DumpWriter> writer;
    if (options.json) writer = std::make_unique<JsonWriter>(out);
    else writer = std::make_unique<TextWriter>(out);
    int status = 0;
    const std::string* current = nullptr;
    try {
        for (const std::string& path : options.files) {
            current = &path;
            // The file is released before its output is written, so a slow
            // reader of the output never keeps it locked.
            const DumpResult result = DumpFile(path, options.parts, *writer);
            if (!result.shown) {
                status = 1;
                std::fprintf(stderr, "korvane-dump: %s: %s%s%s%s\n", path.c_str(), result.message.c_str(),
                             result.reason.empty() ? "" : " (", result.reason.c_str(),
                             result.reason.empty() ? "" : ")");
            }
            if (!out.writeTo(STDOUT_FILENO)) return status == 0 ? 1 : status;
        }
        writer->finish();
    } catch (const std::bad_alloc&) {
        // Memory ran out after the open (an open that runs out refuses the
        // file): the writer is in the middle of a file, so the run ends here,
        // without what was kept of that file.
        out.clear();
        std::fprintf(stderr, "korvane-dump: %s: %s\n", current ? current->c_str() : "", korvane::kNotEnoughMemory);
        return 4;
    }
    if (!out.writeTo(STDOUT_FILENO)) return 1;
    return status;
}
