// The floor korvane-dump is measured against: a program that only opens and
// maps each file (touching its first page, as any reader must) and writes
// bytes it was given beforehand, the same bytes korvane-dump writes for
// those files.
//   korvane_map_and_write OUTPUT FILE...

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool WriteAll(const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT FILE...\n", argv[0]);
        return 2;
    }
    std::vector<char> output;
    {
        const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) return 1;
        output.resize(static_cast<std::size_t>(st.st_size));
        if (::read(fd, output.data(), output.size()) != static_cast<ssize_t>(output.size())) return 1;
        ::close(fd);
    }
    volatile unsigned char sink = 0;
    for (int i = 2; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return 1;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) return 1;
        sink = sink + *static_cast<const unsigned char*>(p);
        ::munmap(p, static_cast<std::size_t>(st.st_size));
        ::close(fd);
    }
    return WriteAll(output.data(), output.size()) ? 0 : 1;
}
