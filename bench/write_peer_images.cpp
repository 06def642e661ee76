// Writes the images scripts/bench-peers.sh runs every tool on into one
// folder, named after what they hold; with --all, also an image of every
// other family of bench_images.h at every size the benchmarks take
// (bench_sizes.h), for bench/compare-outputs.sh.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench_images.h"
#include "bench_sizes.h"

namespace {

using korvane::pe::Layout;
using namespace korvane::bench;

class Folder {
public:
    explicit Folder(std::string dir) : dir_(std::move(dir)) {}

    // Writes `name` once: a size past the bytes leaves the rest a hole. The
    // image is only made when the name is new, as the large ones take a while.
    void write(const std::string& name, const std::function<std::vector<std::uint8_t>()>& image,
               std::uint64_t size = 0) {
        if (!written_.insert(name).second) return;
        const std::vector<std::uint8_t> bytes = image();
        const int fd = ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            ok_ = false;
            return;
        }
        bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (ok && size > bytes.size()) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        ok_ &= ::close(fd) == 0 && ok;
    }
    bool ok() const { return ok_; }

private:
    std::string dir_;
    std::set<std::string> written_;
    bool ok_ = true;
};

const char* Prefix(Layout layout) { return layout == Layout::Pe32Plus ? "x64-" : ""; }

void WriteImports(Folder& folder, Layout layout, int functions, int dlls) {
    folder.write(
        std::string(Prefix(layout)) + "imports-" + std::to_string(functions) + "-" + std::to_string(dlls) + "dlls.exe",
        [=] { return ManyImports(static_cast<std::uint32_t>(dlls), static_cast<std::uint32_t>(functions), layout); });
}

void WriteSections(Folder& folder, Layout layout, int sections) {
    folder.write(std::string(Prefix(layout)) + "sections-" + std::to_string(sections) + ".exe",
                 [=] { return ManySections(static_cast<std::uint32_t>(sections), layout); });
}

void WriteExports(Folder& folder, int exports) {
    folder.write("exports-" + std::to_string(exports) + ".dll",
                 [=] { return ManyExports(static_cast<std::uint32_t>(exports)); });
}

// The peers' set: sections by factors of 100 and the most, imports and
// exports by factors of 10, in both layouts where the family has them.
void WritePeerSet(Folder& folder) {
    folder.write("small-3dlls-40functions.exe", [] { return ManyImports(3, 40); });
    for (const Layout layout : {Layout::Pe32, Layout::Pe32Plus}) {
        for (int n : {1, 100, 10000, 65535}) WriteSections(folder, layout, n);
        for (int functions = 10; functions <= kMostFunctions; functions *= 10)
            WriteImports(folder, layout, functions, DllsFor(functions));
        folder.write(
            std::string(Prefix(layout)) + "sparse-1GB.exe", [=] { return ManyImports(10, 100, layout); },
            std::uint64_t{1} << 30);
    }
    folder.write("hostile-50000-descriptors.exe", [] { return Amplifier(50'000, 200'000); });
    for (int exports = 10; exports <= kMostExports; exports *= 10) WriteExports(folder, exports);
    // The resource family: 10 to 100,000 leaves, with a version resource.
    for (int leaves = 10; leaves <= 100'000; leaves *= 10)
        folder.write("resources-" + std::to_string(leaves) + ".dll",
                     [=] { return ManyResources(static_cast<std::uint32_t>(leaves)); });
    // Base relocations, 10^3 to 10^6 entries, and delay-load imports as the
    // import family spreads them: the peers' directory families.
    for (const Layout layout : {Layout::Pe32, Layout::Pe32Plus}) {
        const std::string prefix = Prefix(layout);
        for (std::uint32_t entries = 1000; entries <= 1'000'000; entries *= 10)
            folder.write(prefix + "relocations-" + std::to_string(entries) + ".exe",
                         [=] { return ManyRelocations(entries, layout); });
        for (std::uint32_t functions = 10; functions <= 1'000'000; functions *= 10) {
            const std::uint32_t dlls = functions / 1000 > 1 ? functions / 1000 : 1;
            folder.write(prefix + "delayimports-" + std::to_string(functions) + "-" + std::to_string(dlls) + "dlls.exe",
                         [=] { return ManyDelayImports(dlls, functions, layout); });
        }
    }
}

// Every other size and shape the benchmarks take.
void WriteTheRest(Folder& folder) {
    for (const Layout layout : {Layout::Pe32, Layout::Pe32Plus}) {
        for (int n : kSectionCounts) WriteSections(folder, layout, n);
        for (int mib : kFileSizesMiB)
            if (mib != 1000)  // the peers' sparse-1GB.exe
                folder.write(
                    std::string(Prefix(layout)) + "sparse-" + std::to_string(mib) + "MB.exe",
                    [=] { return ManyImports(10, 100, layout); }, std::uint64_t(mib) << 20);
    }
    for (int functions : kRowCounts) WriteImports(folder, Layout::Pe32, functions, 1);
    for (const ImportShape& s : kSpreadShapes) WriteImports(folder, Layout::Pe32, s.functions, s.dlls);
    WriteExports(folder, kNtdllExports);
    for (int mib : kFileSizesMiB) {
        const std::uint32_t raw = static_cast<std::uint32_t>(mib) << 20;
        folder.write(
            "section-" + std::to_string(mib) + "MB.exe", [=] { return OneLargeSectionHead(raw); },
            0x400 + std::uint64_t{raw});
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool all = argc == 3 && std::strcmp(argv[1], "--all") == 0;
    if (argc != 2 && !all) {
        std::fprintf(stderr, "usage: %s [--all] FOLDER\n", argv[0]);
        return 2;
    }
    Folder folder(argv[argc - 1]);
    WritePeerSet(folder);
    if (all) WriteTheRest(folder);
    return folder.ok() ? 0 : 1;
}
