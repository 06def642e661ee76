#pragma once
// A read lease on an open file (F_SETLEASE F_RDLCK): the nearest Linux has to
// a file opened without sharing. The kernel grants it only while no process
// has the file open or mapped for writing; while it is held, an open for
// writing or a truncation by anybody first tells the holder and then waits
// until the lease is let go (or the system's lease-break-time has passed, 45 s
// unless set otherwise). Korvane lets it go as soon as it is told, whatever
// the program is doing, and remembers the break. The lease goes when its
// descriptor is closed.

#include <cstdint>
#include <string>

namespace korvane::platform {

// F_SETLEASE F_RDLCK on `fd`: 0, or the errno it was refused with.
using SetReadLeaseCall = int (*)(int fd);
int KernelSetReadLease(int fd);

class ReadLease {
public:
    enum class Outcome {
        Held,
        InUse,        // open or mapped for writing somewhere: the file is in use
        Unavailable,  // not granted here (a file of another user, a file system without leases)
    };

    ReadLease() = default;
    ~ReadLease() { release(); }
    ReadLease(ReadLease&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    ReadLease& operator=(ReadLease&& other) noexcept;
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;

    // Asks for a lease on `fd`, a descriptor open for reading only.
    static ReadLease Take(int fd, Outcome& outcome, SetReadLeaseCall setLease = KernelSetReadLease);

    // Whether a program has `fd`'s file open or mapped for writing now: a
    // lease taken and let go at once (Held when none has; a writer that
    // comes in between waits microseconds). Unavailable where no lease can
    // be had, so nothing is known.
    static Outcome Probe(int fd, SetReadLeaseCall setLease = KernelSetReadLease);

    bool held() const { return slot_ >= 0; }
    // True once another open for writing or a truncation asked for the file
    // since Take; it stays true. It is true before that open returns, so
    // before the other program can write.
    bool broken() const;
    void release();

    // Becomes readable when a lease of this process is broken (one descriptor
    // for all of them, for an event loop to watch); Drain empties it.
    static int NotifyDescriptor();
    static void Drain();

    // True when this process holds a lease on the file `path` names: opening
    // it for writing would break that lease rather than be refused.
    static bool HeldOn(const std::string& path);
    static bool HeldOn(std::uint64_t device, std::uint64_t inode);

private:
    int slot_ = -1;
};

}  // namespace korvane::platform
