#include "bench_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace korvane::bench {

namespace {

constexpr std::uint32_t kLfanew = 0x80;

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Headers(std::vector<std::uint8_t>& b, std::uint16_t sections) {
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kLfanew);
    std::memcpy(b.data() + kLfanew, "PE\0\0", 4);
    Put16(b, kLfanew + 0x04, 0x14C);
    Put16(b, kLfanew + 0x06, sections);
    Put16(b, kLfanew + 0x14, 0xE0);
    Put32(b, kLfanew + 0x28, 0x1000);
    Put32(b, kLfanew + 0x34, 0x400000);
    // What other PE tools insist on before they read further (the peer
    // benchmark runs them on these images too).
    Put16(b, kLfanew + 0x16, 0x010F);
    Put16(b, kLfanew + 0x18, 0x10B);
    Put32(b, kLfanew + 0x38, 0x1000);
    Put32(b, kLfanew + 0x3C, 0x200);
    Put32(b, kLfanew + 0x50, 0x1000 * (std::uint32_t{sections} + 2));
    Put32(b, kLfanew + 0x54, (kLfanew + 248 + 40 * std::uint32_t{sections} + 0x1FF) & ~0x1FFu);
    Put16(b, kLfanew + 0x5C, 2);
    Put32(b, kLfanew + 0x74, 16);
}

void Section(std::vector<std::uint8_t>& b, std::uint32_t index, const char* name, std::uint32_t va,
             std::uint32_t rawSize, std::uint32_t rawPtr) {
    const std::size_t at = kLfanew + 248 + 40 * std::size_t{index};
    std::memcpy(b.data() + at, name, std::min<std::size_t>(std::strlen(name), 8));
    Put32(b, at + 0x08, rawSize);
    Put32(b, at + 0x0C, va);
    Put32(b, at + 0x10, rawSize);
    Put32(b, at + 0x14, rawPtr);
    Put32(b, at + 0x24, 0x60000020);
}

// Removes the benchmark directory when the process ends normally.
struct DirectoryRemover {
    std::filesystem::path path;
    ~DirectoryRemover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::vector<std::uint8_t> ManySections(std::uint32_t sections) {
    const std::uint32_t headerEnd = (kLfanew + 248 + 40 * sections + 0x1FF) & ~0x1FFu;
    std::vector<std::uint8_t> b(headerEnd + std::size_t{sections} * 0x200, 0);
    Headers(b, static_cast<std::uint16_t>(sections));
    for (std::uint32_t i = 0; i < sections; ++i)
        Section(b, i, ".sect", 0x1000 + i * 0x1000, 0x200, headerEnd + i * 0x200);
    return b;
}

std::string DllName(std::uint32_t index) {
    char text[24];
    std::snprintf(text, sizeof text, "LIB%05u.dll", index);
    return text;
}

std::vector<std::uint8_t> ManyImports(std::uint32_t dlls, std::uint32_t functions) {
    // .idata layout: descriptors, then per DLL its lookup table, address table,
    // name; then every hint/name entry (12 bytes: hint + "fn%07u\0" + pad).
    const std::uint32_t per = functions / dlls;
    std::vector<std::uint32_t> count(dlls, per);
    count.back() += functions - per * dlls;
    const std::uint32_t va = 0x1000, raw = 0x400;
    std::uint64_t size = 20ull * (dlls + 1);
    for (std::uint32_t d = 0; d < dlls; ++d) size += 8ull * (count[d] + 1) + 16;
    const std::uint64_t namesAt = size;
    size += 12ull * functions;
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1);
    Section(b, 0, ".idata", va, sectionSize, raw);
    Put32(b, kLfanew + 0x80, va);

    std::uint64_t cursor = 20ull * (dlls + 1);
    std::uint64_t name = namesAt;
    char text[16];
    for (std::uint32_t d = 0; d < dlls; ++d) {
        const std::uint64_t ilt = cursor, iat = ilt + 4ull * (count[d] + 1), dllName = iat + 4ull * (count[d] + 1);
        cursor = dllName + 16;
        const std::size_t desc = raw + 20 * std::size_t{d};
        Put32(b, desc + 0x00, static_cast<std::uint32_t>(va + ilt));
        Put32(b, desc + 0x0C, static_cast<std::uint32_t>(va + dllName));
        Put32(b, desc + 0x10, static_cast<std::uint32_t>(va + iat));
        const std::string dllText = DllName(d);
        std::memcpy(b.data() + raw + dllName, dllText.data(), dllText.size());
        for (std::uint32_t f = 0; f < count[d]; ++f, name += 12) {
            const std::uint32_t entry =
                f % 10 == 9 ? 0x80000000u | (f & 0xFFFFu) : static_cast<std::uint32_t>(va + name);
            Put32(b, raw + ilt + 4ull * f, entry);
            Put32(b, raw + iat + 4ull * f, entry);
            Put16(b, raw + name, static_cast<std::uint16_t>(f));
            std::snprintf(text, sizeof text, "fn%07u", f % 10000000);
            std::memcpy(b.data() + raw + name + 2, text, 9);
        }
    }
    return b;
}

std::vector<std::uint8_t> Amplifier(std::uint32_t descriptors, std::uint32_t entries) {
    const std::uint32_t va = 0x1000, raw = 0x400;
    const std::uint32_t table = 20 * (descriptors + 1), hintName = table + 4 * (entries + 1);
    const std::uint32_t dllName = hintName + 8, size = dllName + 8;
    std::vector<std::uint8_t> b = ManySections(1);
    b.resize(raw + std::size_t{size}, 0);
    // Section 0 becomes ".idata" covering the whole table, and the import
    // directory points at its start.
    const std::size_t header = kLfanew + 248;
    Put32(b, header + 0x08, size);
    Put32(b, header + 0x0C, va);
    Put32(b, header + 0x10, size);
    Put32(b, header + 0x14, raw);
    Put32(b, kLfanew + 0x80, va);
    for (std::uint32_t d = 0; d < descriptors; ++d) {
        Put32(b, raw + 20 * d, va + table);
        Put32(b, raw + 20 * d + 12, va + dllName);
        Put32(b, raw + 20 * d + 16, va + table);
    }
    for (std::uint32_t e = 0; e < entries; ++e) Put32(b, raw + table + 4 * e, va + hintName);
    b[raw + hintName + 2] = 'F';
    b[raw + dllName] = 'D';
    return b;
}

const std::string& BenchDir() {
    static const DirectoryRemover dir = [] {
        const auto p = std::filesystem::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return DirectoryRemover{p};
    }();
    static const std::string path = dir.path.string();
    return path;
}

std::string WriteImageFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = BenchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string SparseImageFile(std::uint64_t size) {
    const std::vector<std::uint8_t> head = ManyImports(10, 100);
    const std::string path = BenchDir() + "/sparse-" + std::to_string(size) + ".exe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string OneLargeSectionFile(std::uint32_t rawSize) {
    std::vector<std::uint8_t> head(0x400);
    Headers(head, 1);
    Section(head, 0, ".big", 0x1000, rawSize, 0x400);
    const std::string path = BenchDir() + "/section-" + std::to_string(rawSize) + ".exe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(0x400 + std::uint64_t{rawSize})) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return path;
}

void ResetPeakMemory() {
    // "5" resets the resident high-water mark (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
}

double PeakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace korvane::bench
