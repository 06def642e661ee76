#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace korvane::platform {

bool MemoryToSpare(std::size_t bytes) {
    // Mapped and unmapped at once, untouched: malloc would keep a large block
    // it had just freed in its heap and raise its thresholds.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    ::munmap(p, bytes);
    return true;
}

void PreferHugePages(const void* p, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    // Advice only: where the system has none to give, the pages come as before.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace korvane::platform
