/* The floor korvane-dump is measured against: a program of the C library
 * alone (no C++ runtime to load) that only opens and maps each file,
 * touching its first page as any reader must, and writes bytes it was given
 * beforehand, the same bytes korvane-dump writes for those files, straight
 * from their mapping.
 *   korvane_map_and_write OUTPUT FILE...
 */

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static int WriteAll(const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, p, n);
        if (w <= 0) return 0;
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

/* The file at `path` mapped whole into `*at`, `*size` bytes; 0 when it
 * cannot be opened or mapped. An empty file maps to nothing. */
static int MapFile(const char* path, const unsigned char** at, size_t* size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return 0;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return 0;
    }
    *size = (size_t)st.st_size;
    *at = NULL;
    if (*size > 0) {
        void* p = mmap(NULL, *size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            close(fd);
            return 0;
        }
        *at = p;
    }
    close(fd);
    return 1;
}

int main(int argc, char** argv) {
    const unsigned char* output;
    size_t outputSize;
    volatile unsigned char sink = 0;
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTPUT FILE...\n", argv[0]);
        return 2;
    }
    if (!MapFile(argv[1], &output, &outputSize)) return 1;
    for (int i = 2; i < argc; ++i) {
        const unsigned char* p;
        size_t size;
        if (!MapFile(argv[i], &p, &size) || size == 0) return 1;
        sink = sink + *p;
        munmap((void*)p, size);
    }
    return WriteAll((const char*)output, outputSize) ? 0 : 1;
}
