#include "platform/file/read_lease.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

namespace {

// A lease break is told by a signal, to whichever thread of the process the
// kernel picks: the handler marks the lease, lets it go and wakes the event
// loop through a pipe, all safe at any moment. Letting go here, not when the
// event loop gets to it, keeps the other program from waiting while a modal
// dialog holds the loop: the image is known changed from then on.
struct Slot {
    std::atomic<bool> claimed{false};
    std::atomic<int> fd{-1};
    std::atomic<std::uint64_t> device{0};
    std::atomic<std::uint64_t> inode{0};
    std::atomic<bool> broken{false};
};

constexpr int kSlots = 16;
Slot g_slots[kSlots];
int g_signal = 0;
int g_wake[2] = {-1, -1};
std::once_flag g_installed;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

void OnLeaseBreak(int, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // A realtime signal carries the descriptor whose lease the kernel breaks,
    // with POLL_MSG as its code. One sent by another process (kill, or
    // sigqueue with a descriptor as its value) has a code below zero, as the
    // kernel lets no other process send one of zero or more: it breaks nothing.
    if (info && info->si_code == POLL_MSG) {
        for (Slot& slot : g_slots) {
            if (!slot.claimed.load() || slot.fd.load() != info->si_fd) continue;
            // Marked before it is let go: the writer's open returns only then.
            slot.broken.store(true);
            (void)::fcntl(info->si_fd, F_SETLEASE, F_UNLCK);
        }
    }
    const char byte = 1;
    if (g_wake[1] >= 0) (void)!::write(g_wake[1], &byte, 1);  // a full pipe wakes the loop all the same
    errno = savedErrno;
}

void Install() {
    if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        g_wake[0] = g_wake[1] = -1;
        return;
    }
    // A realtime signal, unlike the default SIGIO, says which descriptor.
    const int sig = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_sigaction = OnLeaseBreak;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sig > SIGRTMAX || ::sigaction(sig, &action, nullptr) != 0) return;
    g_signal = sig;
}

void Free(int slot) {
    g_slots[slot].fd.store(-1);
    g_slots[slot].broken.store(false);
    g_slots[slot].claimed.store(false);
}

}  // namespace

int KernelSetReadLease(int fd) { return ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno; }

ReadLease& ReadLease::operator=(ReadLease&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

ReadLease ReadLease::Take(int fd, Outcome& outcome, SetReadLeaseCall setLease) {
    ReadLease lease;
    outcome = Outcome::Unavailable;
    if (!setLease) return lease;
    std::call_once(g_installed, Install);
    struct stat st {};
    if (g_signal == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return lease;
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i) {
        bool expected = false;
        if (g_slots[i].claimed.compare_exchange_strong(expected, true)) slot = i;
    }
    if (slot < 0) return lease;
    // Marked before the lease is asked for: a writer may break it at once.
    g_slots[slot].device.store(st.st_dev);
    g_slots[slot].inode.store(st.st_ino);
    g_slots[slot].broken.store(false);
    g_slots[slot].fd.store(fd);
    if (::fcntl(fd, F_SETSIG, g_signal) != 0) {
        Free(slot);
        return lease;
    }
    const int refused = setLease(fd);
    if (refused != 0) {
        (void)::fcntl(fd, F_SETSIG, 0);
        Free(slot);
        if (refused == EAGAIN) outcome = Outcome::InUse;
        return lease;
    }
    outcome = Outcome::Held;
    lease.slot_ = slot;
    return lease;
}

ReadLease::Outcome ReadLease::Probe(int fd, SetReadLeaseCall setLease) {
    if (!setLease) return Outcome::Unavailable;
    std::call_once(g_installed, Install);
    struct stat st {};
    if (g_signal == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Outcome::Unavailable;
    // A writer that opens between the two calls breaks the lease: its signal
    // must be ours (SIGIO would end the process), and it marks no slot.
    if (::fcntl(fd, F_SETSIG, g_signal) != 0) return Outcome::Unavailable;
    const int refused = setLease(fd);
    if (refused == 0) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    (void)::fcntl(fd, F_SETSIG, 0);
    if (refused == 0) return Outcome::Held;
    return refused == EAGAIN ? Outcome::InUse : Outcome::Unavailable;
}

bool ReadLease::broken() const { return slot_ >= 0 && g_slots[slot_].broken.load(); }

void ReadLease::release() {
    if (slot_ < 0) return;
    // Let go first, so no break can be told for a slot given to another file.
    (void)::fcntl(g_slots[slot_].fd.load(), F_SETLEASE, F_UNLCK);
    Free(slot_);
    slot_ = -1;
}

int ReadLease::NotifyDescriptor() {
    std::call_once(g_installed, Install);
    return g_wake[0];
}

void ReadLease::Drain() {
    if (g_wake[0] < 0) return;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(g_wake[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
}

bool ReadLease::HeldOn(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && HeldOn(st.st_dev, st.st_ino);
}

bool ReadLease::HeldOn(std::uint64_t device, std::uint64_t inode) {
    for (const Slot& slot : g_slots)
        if (slot.claimed.load() && slot.fd.load() >= 0 && slot.device.load() == device && slot.inode.load() == inode)
            return true;
    return false;
}

}  // namespace korvane::platform
