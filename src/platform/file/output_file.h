#pragma once
// Output files: created or emptied in a folder held open for them, written in
// as many pieces as the caller likes, closed, and removed again when the
// caller gives up on one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace korvane::platform {

enum class WriteResult { Ok, CannotCreate, WriteFailed };

// Why Korvane refused a file itself, when the system did not.
enum class Refusal {
    None,
    Leased,      // a file this process holds a lease on: the open image
    NotAFile,    // a FIFO or a socket
    NotOwnFile,  // a device, or a file with other hard links, where only a file of its own may go
};

// The first failure of an output file, with the system's reason.
struct WriteStatus {
    WriteResult result = WriteResult::Ok;
    // errno of the failed call; 0 when Korvane refused the file itself.
    int error = 0;
    Refusal refusal = Refusal::None;
    bool ok() const { return result == WriteResult::Ok; }
    bool operator==(const WriteStatus&) const = default;
};

// The reason of a failure in words, for the user: the system's, or Korvane's own.
std::string ReasonOf(const WriteStatus& status);

// Which files a name may stand for.
enum class OutputTarget {
    // A name the user chose: a symbolic link is followed, and any file that
    // can be written is written, as the user asked.
    Chosen,
    // A fixed name in a folder nobody looked into: only a regular file of its
    // own, never through a symbolic link, never a file that has other hard links.
    OwnFile,
};

// A folder held open while files are made in it. Every file is created
// relative to it, so a folder renamed meanwhile, or a link put in its place,
// cannot send a file anywhere else: the files go where the folder was when
// it was opened.
class Folder {
public:
    Folder() = default;
    ~Folder() { close(); }
    Folder(Folder&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder `path` names (links in it followed, once, now); an
    // empty path is the current folder. A closed Folder on failure, with the
    // system's error.
    static Folder Open(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // errno of a failed open.
    int error() const { return error_; }
    // True when the folder was removed since it was opened (or never opened).
    bool gone() const;
    // True when this process may make new files in it.
    bool takesNewFiles() const;

private:
    void close();
    int fd_ = -1;
    int error_ = 0;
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

    // Creates the file `name` (no folder part) in `folder`, or empties the
    // file it names there. A FIFO or socket is refused without waiting for a
    // reader, and so is a file another open holds locked (see
    // File::OpenExclusiveForReading) or this process holds a lease on:
    // emptying the mapped image would fault its reader. A refused file is
    // left as it was.
    static OutputFile Create(const Folder& folder, const std::string& name, OutputTarget target,
                             WriteCall call = nullptr);
    // The same for a path: its folder is opened for this one file.
    static OutputFile Create(const std::string& path, OutputTarget target, WriteCall call = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    // Ok until something failed; then the first failure.
    const WriteStatus& status() const { return status_; }
    // How many bytes the file holds.
    std::uint64_t written() const { return written_; }

    // Appends all `size` bytes, going on after a write that took only part of
    // them. False once any write has failed; nothing more is then written.
    bool write(const std::uint8_t* data, std::uint64_t size);

    // Closes the file; a failure to flush on close (a full disk on some file
    // systems) is a failed write. Returns the file's final status.
    WriteStatus close();

    // Closes the file and removes it, when its name in the folder still
    // names this regular file: what a cancelled write leaves behind is not
    // worth keeping.
    void discard();

private:
    int fd_ = -1;
    int folder_ = -1;  // a second descriptor of the folder, for discard
    WriteCall call_ = nullptr;
    WriteStatus status_;
    std::string name_;
    std::uint64_t written_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool regular_ = false;
};

// `size` bytes at `data` as the whole of the file `path` names, created or
// emptied as OutputFile::Create does; a file cut short by a failed write is
// removed again. The file's final status.
WriteStatus WriteWholeFile(const std::string& path, OutputTarget target, const std::uint8_t* data, std::size_t size);

// True when a file in `folder` failed for a reason every further file there
// will meet the same way: no space or quota left, a read-only file system, or
// the folder itself gone or closed to new files. A failure of the one file
// (its name taken by a folder, a link refused, a file too large) is not.
bool FailsEveryFileIn(const Folder& folder, const WriteStatus& status);

// `path` split at its last '/': the folder ("" for none, "/" for the root)
// and the name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

}  // namespace korvane::platform
