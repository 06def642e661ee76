#pragma once
// Output files: created or emptied, written in as many pieces as the caller
// likes, closed, and removed again when the caller gives up on one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace korvane::platform {

enum class WriteResult { Ok, CannotCreate, WriteFailed };

// The first failure of an output file, with the system's reason.
struct WriteStatus {
    WriteResult result = WriteResult::Ok;
    // errno of the failed call; 0 when Korvane refused the file itself.
    int error = 0;
    bool ok() const { return result == WriteResult::Ok; }
    bool operator==(const WriteStatus&) const = default;
};

// Which files a name may stand for.
enum class OutputTarget {
    // A name the user chose: a symbolic link is followed, and any file that
    // can be written is written, as the user asked.
    Chosen,
    // A fixed name in a folder nobody looked into: only a regular file of its
    // own, never through a symbolic link, never a file that has other hard links.
    OwnFile,
};

// The call that moves bytes to the file; a stand-in can make writes short.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path`, or empties the file it names. A FIFO or socket is
    // refused without waiting for a reader, and so is a file another open
    // holds locked (see File::OpenExclusiveForReading) or this process holds
    // a lease on: emptying the mapped image would fault its reader. A refused
    // file is left as it was.
    static OutputFile Create(const std::string& path, OutputTarget target, WriteCall call = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    // Ok until something failed; then the first failure.
    const WriteStatus& status() const { return status_; }

    // Appends all `size` bytes, going on after a write that took only part of
    // them. False once any write has failed; nothing more is then written.
    bool write(const std::uint8_t* data, std::uint64_t size);

    // Closes the file; a failure to flush on close (a full disk on some file
    // systems) is a failed write. Returns the file's final status.
    WriteStatus close();

    // Closes the file and removes it, when `path` still names this regular
    // file: what a cancelled write leaves behind is not worth keeping.
    void discard();

private:
    int fd_ = -1;
    WriteCall call_ = nullptr;
    WriteStatus status_;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regular_ = false;
};

// True when a file in `folder` failed for a reason every further file there
// will meet the same way: no space or quota left, a read-only file system, or
// the folder itself gone or closed to new files. A failure of the one file
// (its name taken by a folder, a link refused, a file too large) is not.
bool FailsEveryFileIn(const std::string& folder, const WriteStatus& status);

}  // namespace korvane::platform
