#pragma once
// What fstat says of an open file, as a reader that holds no lock and sets
// no watch tells a file that changed while it was read from one that did
// not: any write or truncation moves the change time (and the kernel gives a
// change that follows a look at the times a time of its own), a replaced file
// has another inode.

#include <cstdint>
#include <optional>

#include "platform/file/file.h"

namespace korvane::platform {

struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0, mtimeNanoseconds = 0;
    std::int64_t ctimeSeconds = 0, ctimeNanoseconds = 0;
    std::uint64_t links = 0;
    bool operator==(const FileStamp&) const = default;
};

// True when nothing in `now` says the file's bytes differ from when `then`
// was taken: the stamps are equal, or only the number of its names changed
// (the file unlinked, or replaced under its name by another, or given one
// more), which moves the change time but no byte.
bool SameBytesAs(const FileStamp& then, const FileStamp& now);

// None when the file is closed or fstat fails.
std::optional<FileStamp> StampOf(const File& file);
// The stamp of what an fstat of a regular file gave.
FileStamp StampOf(const struct stat& st);

}  // namespace korvane::platform
