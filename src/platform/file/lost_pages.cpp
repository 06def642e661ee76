#include "platform/file/lost_pages.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace korvane::platform::lost_pages {

namespace {

// One image and perhaps a tool beside it: a few slots are plenty. Only
// lock-free atomics, so the signal handler may read them at any moment.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<std::uintptr_t> begin{0};  // 0 while the slot guards nothing
    std::atomic<std::uintptr_t> end{0};    // page-rounded
    std::atomic<bool> lost{false};
};

constexpr int kSlots = 16;
Slot g_slots[kSlots];
std::uintptr_t g_pageSize = 4096;
struct sigaction g_previous {};
std::once_flag g_installed;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Hands a SIGBUS we do not own to whoever handled it before us. With no one
// there the default action is restored: a fault then runs its read again and
// ends the process with SIGBUS as it always did; a signal sent by kill or
// raise has no read to run again, so it is raised once more and ends the
// process as soon as this handler returns.
void Forward(int sig, siginfo_t* info, void* context) {
    const bool fault = info && info->si_code > 0;
    // SIG_DFL and SIG_IGN are kept in the same place whatever the flags say.
    if (g_previous.sa_handler == SIG_IGN) {
        // The kernel never lets a fault be ignored; a sent signal it does.
        if (!fault) return;
    } else if (g_previous.sa_handler != SIG_DFL) {
        if (g_previous.sa_flags & SA_SIGINFO) g_previous.sa_sigaction(sig, info, context);
        else g_previous.sa_handler(sig);
        return;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
    if (!fault) ::raise(sig);
}

void OnSigbus(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // Only a fault the kernel raised names a faulting address.
    if (info && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Slot& slot : g_slots) {
            const std::uintptr_t begin = slot.begin.load();
            const std::uintptr_t end = slot.end.load();
            if (begin == 0 || address < begin || address >= end) continue;
            // A file is cut from its end, so every page from the lost one on
            // is gone: replace them all at once rather than fault page by page.
            const std::uintptr_t page = address & ~(g_pageSize - 1);
            void* p = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) break;
            slot.lost.store(true);
            errno = savedErrno;
            return;
        }
    }
    errno = savedErrno;
    Forward(sig, info, context);
}

void Install() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_pageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnSigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

int Register(const void* base, std::size_t size) {
    if (!base || size == 0) return -1;
    std::call_once(g_installed, Install);
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_slots[i].claimed.compare_exchange_strong(expected, true)) continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(base);
        g_slots[i].lost.store(false);
        g_slots[i].end.store((begin + size + g_pageSize - 1) & ~(g_pageSize - 1));
        g_slots[i].begin.store(begin);
        return i;
    }
    return -1;
}

void Release(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    g_slots[slot].begin.store(0);
    g_slots[slot].end.store(0);
    g_slots[slot].lost.store(false);
    g_slots[slot].claimed.store(false);
}

bool Lost(int slot) { return slot >= 0 && slot < kSlots && g_slots[slot].lost.load(); }

}  // namespace korvane::platform::lost_pages
