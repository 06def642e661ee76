#pragma once
// Notices that an open file's bytes may have changed on disk: the lock on the
// image is advisory, so another program can still write or truncate it.

#include <cstdint>
#include <string>

#include "platform/file/file.h"

namespace korvane::platform {

class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch() { stop(); }
    FileWatch(FileWatch&& other) noexcept;
    FileWatch& operator=(FileWatch&& other) noexcept;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Starts watching the file `file` holds open under `path`: writes and
    // truncations from now on are noticed, and its size and modification time
    // are taken as they are now. A closed file gives a watch that sees nothing.
    static FileWatch Start(const File& file, const std::string& path);

    // True once the file has been written or truncated since Start, or its
    // size or modification time differ from then; it stays true. Reads every
    // waiting notification without blocking, so the descriptor is left quiet.
    bool changed(const File& file) const;

    // Becomes readable when a notification waits (for an event loop to watch);
    // -1 when there is none to watch.
    int notifyDescriptor() const { return notify_; }

    void stop();

private:
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t mtimeSeconds = 0;
        std::int64_t mtimeNanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    static bool Take(const File& file, Stamp& stamp);

    bool started_ = false;
    int notify_ = -1;
    Stamp stamp_;
    mutable bool seen_ = false;
};

}  // namespace korvane::platform
