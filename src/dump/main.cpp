// korvane-dump: what the viewer shows for each file, as text or JSON.

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "dump/dump_walk.h"
#include "dump/json_writer.h"
#include "dump/options.h"
#include "dump/text_writer.h"

namespace {

// Writes all of `out` to standard output; false when it cannot (a closed pipe).
bool WriteOut(std::string& out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    out.clear();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane::dump;
    const Options options = ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : argc), argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "korvane-dump: %s\n%sTry 'korvane-dump --help'.\n", options.error.c_str(), kUsage);
        return 2;
    }
    std::string out;
    if (options.help) {
        out = HelpText();
        return WriteOut(out) ? 0 : 2;
    }
    if (options.version) {
        out = "korvane-dump " KORVANE_VERSION "\n";
        return WriteOut(out) ? 0 : 2;
    }

    std::unique_ptr<DumpWriter> writer;
    if (options.json) writer = std::make_unique<JsonWriter>(out);
    else writer = std::make_unique<TextWriter>(out);
    int status = 0;
    for (const std::string& path : options.files) {
        // The file is released before its output is written, so a slow
        // reader of the output never keeps it locked.
        const DumpResult result = DumpFile(path, options.parts, *writer);
        if (!result.shown) {
            status = 1;
            std::fprintf(stderr, "korvane-dump: %s: %s%s%s%s\n", path.c_str(), result.message.c_str(),
                         result.reason.empty() ? "" : " (", result.reason.c_str(), result.reason.empty() ? "" : ")");
        }
        if (!WriteOut(out)) return status == 0 ? 1 : status;
    }
    writer->finish();
    if (!WriteOut(out)) return 1;
    return status;
}
