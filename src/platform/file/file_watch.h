#pragma once
// Notices that an open file's bytes may have changed on disk: the lock on the
// image is advisory, so another program can still write or truncate it.
//
// Where the kernel grants one, a read lease guards the file: a program that
// has it open or mapped for writing keeps the watch from starting (the file is
// in use), and one that opens it for writing later is told to us before it can
// write. Elsewhere an inotify watch on the process's one instance, with the
// file's stamp (size, times, inode), notices writes and truncations; it cannot
// see a program that writes again through a shared mapping it already dirtied.
// On an overlay mount a lease covers only writers through the overlay: one
// that writes the file beneath it is seen, if at all, by the stamp.

#include <cstdint>
#include <string>

#include "platform/file/file.h"
#include "platform/file/file_stamp.h"
#include "platform/file/read_lease.h"

namespace korvane::platform {

int KernelAddWatch(int instance, const char* path, std::uint32_t mask);

// The kernel calls a watch is made of. A caller that must not keep a writer
// waiting leaves out the lease; a test gives calls that refuse.
struct WatchCalls {
    SetReadLeaseCall setReadLease = KernelSetReadLease;  // none: no lease is asked for
    // inotify_add_watch: a watch descriptor, or -1 with errno set.
    int (*addWatch)(int instance, const char* path, std::uint32_t mask) = KernelAddWatch;
};
const WatchCalls& KernelWatchCalls();

class FileWatch {
public:
    enum class Means {
        None,  // not started, or stopped
        Lease,
        Notifications,  // inotify and the stamp
        StampOnly,      // the stamp: the kernel gave neither of the others
    };

    FileWatch() = default;
    ~FileWatch() { stop(); }
    FileWatch(FileWatch&& other) noexcept;
    FileWatch& operator=(FileWatch&& other) noexcept;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Starts watching the file `file` holds open under `path`: changes from
    // now on are noticed, and its size and modification time are taken as
    // they are now. A closed file gives a watch that sees nothing; so does a
    // file another program has open for writing (inUse() then says so).
    static FileWatch Start(const File& file, const std::string& path, const WatchCalls& calls = KernelWatchCalls());

    Means means() const { return means_; }
    bool inUse() const { return inUse_; }
    // True when the kernel tells of every program that opens the file for
    // writing: a lease, on a file system where it covers every writer.
    // Otherwise a change can go unseen, and what is saved from the file is
    // held to the bytes as they were checked.
    bool toldOfEveryWriter() const { return means_ == Means::Lease && !overlay_; }

    // True once the file has been (or is about to be) written or truncated
    // since Start, or its size or modification time differ from then (where
    // not every writer is told of: its stamp, see SameBytesAs); it stays
    // true. Reads every waiting notification without blocking, so the
    // descriptor is left quiet.
    bool changed(const File& file) const;

    // Becomes readable when a notification waits (for an event loop to watch);
    // -1 when there is none to watch. It is shared with other watches of the
    // process, so a wake may be for another file: ask changed().
    int notifyDescriptor() const;

    // Lets the lease go and removes the notification; call it before the file closes.
    void stop();

private:
    Means means_ = Means::None;
    bool inUse_ = false;
    bool overlay_ = false;
    ReadLease lease_;
    int watch_ = -1;                // on the shared instance
    std::uint64_t notifiedAt_ = 0;  // its notifications counted at Start
    FileStamp stamp_;
    mutable bool seen_ = false;
};

}  // namespace korvane::platform
