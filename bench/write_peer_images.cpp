// Writes the images scripts/bench-peers.sh runs every tool on into one
// folder, named after what they hold.

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_images.h"

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint64_t size = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // A larger size leaves the rest a hole.
    if (ok && size > bytes.size()) ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane::bench;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = Write(dir + "/small-3dlls-40functions.exe", ManyImports(3, 40));
    for (std::uint32_t n : {1u, 100u, 10000u, 65535u})
        ok &= Write(dir + "/sections-" + std::to_string(n) + ".exe", ManySections(n));
    for (std::uint32_t functions = 10; functions <= 1'000'000; functions *= 10) {
        const std::uint32_t dlls = functions / 1000 > 1 ? functions / 1000 : 1;
        ok &= Write(dir + "/imports-" + std::to_string(functions) + "-" + std::to_string(dlls) + "dlls.exe",
                    ManyImports(dlls, functions));
    }
    // The same families in the 64-bit layout.
    for (std::uint32_t n : {1u, 100u, 10000u, 65535u})
        ok &= Write(dir + "/x64-sections-" + std::to_string(n) + ".exe", ManySections(n, korvane::pe::Layout::Pe32Plus));
    for (std::uint32_t functions = 10; functions <= 1'000'000; functions *= 10) {
        const std::uint32_t dlls = functions / 1000 > 1 ? functions / 1000 : 1;
        ok &= Write(dir + "/x64-imports-" + std::to_string(functions) + "-" + std::to_string(dlls) + "dlls.exe",
                    ManyImports(dlls, functions, korvane::pe::Layout::Pe32Plus));
    }
    ok &= Write(dir + "/x64-sparse-1GB.exe", ManyImports(10, 100, korvane::pe::Layout::Pe32Plus), std::uint64_t{1} << 30);
    ok &= Write(dir + "/sparse-1GB.exe", ManyImports(10, 100), std::uint64_t{1} << 30);
    ok &= Write(dir + "/hostile-50000-descriptors.exe", Amplifier(50'000, 200'000));
    for (std::uint32_t exports = 10; exports <= 1'000'000; exports *= 10)
        ok &= Write(dir + "/exports-" + std::to_string(exports) + ".dll", ManyExports(exports));
    // Base relocations, 10^3 to 10^6 entries, and delay-load imports as the import family spreads them.
    for (const auto layout : {korvane::pe::Layout::Pe32, korvane::pe::Layout::Pe32Plus}) {
        const std::string prefix = dir + (layout == korvane::pe::Layout::Pe32Plus ? "/x64-" : "/");
        for (std::uint32_t entries = 1000; entries <= 1'000'000; entries *= 10)
            ok &= Write(prefix + "relocations-" + std::to_string(entries) + ".exe", ManyRelocations(entries, layout));
        for (std::uint32_t functions = 10; functions <= 1'000'000; functions *= 10) {
            const std::uint32_t dlls = functions / 1000 > 1 ? functions / 1000 : 1;
            ok &= Write(prefix + "delayimports-" + std::to_string(functions) + "-" + std::to_string(dlls) + "dlls.exe",
                        ManyDelayImports(dlls, functions, layout));
        }
    }
    return ok ? 0 : 1;
}
