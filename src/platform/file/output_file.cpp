#include "platform/file/output_file.h"

#include "platform/file/read_lease.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_), call_(other.call_), status_(other.status_), path_(std::move(other.path_)),
      device_(other.device_), inode_(other.inode_), regular_(other.regular_) {
    other.fd_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        call_ = other.call_;
        status_ = other.status_;
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
        regular_ = other.regular_;
        other.fd_ = -1;
    }
    return *this;
}

OutputFile OutputFile::Create(const std::string& path, OutputTarget target, WriteCall call) {
    OutputFile out;
    out.call_ = call ? call : &::write;
    out.path_ = path;
    // Opening a file this process holds a lease on would not be refused: it
    // would break the lease, and the image would close as changed.
    if (ReadLease::HeldOn(path)) {
        out.status_ = {WriteResult::CannotCreate, 0};
        return out;
    }
    // O_NONBLOCK: a FIFO under the name must not stall the program waiting
    // for a reader. No O_TRUNC: nothing is emptied before it has been looked at.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (target == OutputTarget::OwnFile) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        out.status_ = {WriteResult::CannotCreate, errno};
        return out;
    }
    const auto refuse = [&](int error) {
        ::close(fd);
        out.status_ = {WriteResult::CannotCreate, error};
        return std::move(out);
    };
    // The lock keeps the loaded image (and any file another open holds so)
    // from being emptied under its mapping.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(errno);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return refuse(0);
    // A name planted beside the image may stand for a device, or share its
    // file with one elsewhere: writing it would write that.
    if (target == OutputTarget::OwnFile && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) return refuse(0);
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) return refuse(errno);
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return refuse(errno);
    out.fd_ = fd;
    out.device_ = st.st_dev;
    out.inode_ = st.st_ino;
    out.regular_ = S_ISREG(st.st_mode);
    return out;
}

bool OutputFile::write(const std::uint8_t* data, std::uint64_t size) {
    if (fd_ < 0 || !status_.ok()) return false;
    std::uint64_t done = 0;
    while (done < size) {
        // One call moves at most about 2 GiB on Linux; ask for less.
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30));
        const ssize_t n = call_(fd_, data + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<std::size_t>(n) > piece) {
            status_ = {WriteResult::WriteFailed, n < 0 ? errno : 0};
            return false;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

WriteStatus OutputFile::close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && status_.ok()) status_ = {WriteResult::WriteFailed, errno};
        fd_ = -1;
    }
    return status_;
}

void OutputFile::discard() {
    // Looked up while the file is still open, so its inode cannot have gone
    // to another file; only a regular file is ever removed.
    if (fd_ >= 0 && regular_) {
        // The user's name may be a link: the file written is the one it leads to.
        if (char* real = ::realpath(path_.c_str(), nullptr)) {
            struct stat st {};
            if (::lstat(real, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
                ::unlink(real);
            std::free(real);
        }
    }
    close();
}

bool FailsEveryFileIn(const std::string& folder, const WriteStatus& status) {
    switch (status.error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
        return true;
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
        // Also what one file meets alone (a read-only file, an immutable one):
        // only the folder itself answers for the rest.
        return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0;
    default:
        return false;
    }
}

}  // namespace korvane::platform
