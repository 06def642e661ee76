#include "platform/memory.h"

#include <sys/mman.h>

namespace korvane::platform {

bool MemoryToSpare(std::size_t bytes) {
    // Mapped and unmapped at once, untouched: malloc would keep a large block
    // it had just freed in its heap and raise its thresholds.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

}  // namespace korvane::platform
