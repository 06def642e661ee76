#include "platform/file/output_file.h"

#include "platform/file/read_lease.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

std::string ReasonOf(const WriteStatus& status) {
    switch (status.refusal) {
    case Refusal::Leased:
        return "it is the open image";
    case Refusal::NotAFile:
        return "it is a FIFO or a socket, not a file";
    case Refusal::NotOwnFile:
        return "it is a device or a file with other names, not a file of its own";
    case Refusal::None:
        break;
    }
    switch (status.error) {
    case 0:
        return status.result == WriteResult::WriteFailed ? "the system wrote nothing" : "";
    case ELOOP:
        return "it is a symbolic link";
    case EWOULDBLOCK:
        return "it is locked by a program that has it open";
    default:
        return std::strerror(status.error);
    }
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

Folder Folder::Open(const std::string& path) {
    Folder folder;
    // O_PATH: nothing is read from it, and a folder that may be searched but
    // not listed can still take files.
    folder.fd_ = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd_ < 0) folder.error_ = errno;
    return folder;
}

void Folder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Folder::gone() const {
    struct stat st {};
    return fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

bool Folder::takesNewFiles() const { return fd_ >= 0 && ::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0; }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(other.fd_),
      folder_(other.folder_),
      call_(other.call_),
      status_(other.status_),
      name_(std::move(other.name_)),
      written_(other.written_),
      device_(other.device_),
      inode_(other.inode_),
      regular_(other.regular_) {
    other.fd_ = -1;
    other.folder_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        folder_ = other.folder_;
        call_ = other.call_;
        status_ = other.status_;
        name_ = std::move(other.name_);
        written_ = other.written_;
        device_ = other.device_;
        inode_ = other.inode_;
        regular_ = other.regular_;
        other.fd_ = -1;
        other.folder_ = -1;
    }
    return *this;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
}

OutputFile OutputFile::Create(const std::string& path, OutputTarget target, WriteCall call) {
    std::string folder, name;
    SplitPath(path, folder, name);
    return Create(Folder::Open(folder), name, target, call);
}

OutputFile OutputFile::Create(const Folder& folder, const std::string& name, OutputTarget target, WriteCall call) {
    OutputFile out;
    out.call_ = call ? call : &::write;
    out.name_ = name;
    if (!folder.isOpen()) {
        out.status_ = {WriteResult::CannotCreate, folder.error()};
        return out;
    }
    const int dir = folder.descriptor();
    // Opening a file this process holds a lease on would not be refused: it
    // would break the lease, and the image would close as changed.
    struct stat there {};
    if (::fstatat(dir, name.c_str(), &there, 0) == 0 && ReadLease::HeldOn(there.st_dev, there.st_ino)) {
        out.status_ = {WriteResult::CannotCreate, 0, Refusal::Leased};
        return out;
    }
    // O_NONBLOCK: a FIFO under the name must not stall the program waiting
    // for a reader. No O_TRUNC: nothing is emptied before it has been looked at.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (target == OutputTarget::OwnFile) flags |= O_NOFOLLOW;
    const int fd = ::openat(dir, name.c_str(), flags, 0666);
    if (fd < 0) {
        out.status_ = {WriteResult::CannotCreate, errno};
        return out;
    }
    const auto refuse = [&](int error, Refusal refusal = Refusal::None) {
        ::close(fd);
        out.status_ = {WriteResult::CannotCreate, error, refusal};
        return std::move(out);
    };
    // The lock keeps the loaded image (and any file another open holds so)
    // from being emptied under its mapping.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(errno);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return refuse(0, Refusal::NotAFile);
    // A name planted beside the image may stand for a device, or share its
    // file with one elsewhere: writing it would write that.
    if (target == OutputTarget::OwnFile && (!S_ISREG(st.st_mode) || st.st_nlink > 1))
        return refuse(0, Refusal::NotOwnFile);
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) return refuse(errno);
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return refuse(errno);
    out.folder_ = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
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
        written_ += static_cast<std::uint64_t>(n);
    }
    return true;
}

WriteStatus OutputFile::close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && status_.ok()) status_ = {WriteResult::WriteFailed, errno};
        fd_ = -1;
    }
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    return status_;
}

void OutputFile::discard() {
    // Looked up while the file is still open, so its inode cannot have gone
    // to another file; only a regular file is ever removed.
    if (fd_ >= 0 && regular_ && folder_ >= 0) {
        const auto same = [this](const struct stat& st) {
            return S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
        };
        struct stat st {};
        if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (same(st)) {
                ::unlinkat(folder_, name_.c_str(), 0);
            } else if (S_ISLNK(st.st_mode)) {
                // The user's name is a link: the file written is the one it leads to.
                const std::string through = "/proc/self/fd/" + std::to_string(folder_) + "/" + name_;
                if (char* real = ::realpath(through.c_str(), nullptr)) {
                    if (::lstat(real, &st) == 0 && same(st)) ::unlink(real);
                    std::free(real);
                }
            }
        }
    }
    close();
}

WriteStatus WriteWholeFile(const std::string& path, OutputTarget target, const std::uint8_t* data, std::size_t size) {
    OutputFile file = OutputFile::Create(path, target);
    if (!file.isOpen()) return file.status();
    if (file.write(data, size)) return file.close();
    const WriteStatus failed = file.status();
    file.discard();
    return failed;
}

bool FailsEveryFileIn(const Folder& folder, const WriteStatus& status) {
    switch (status.error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
        return true;
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
        // Also what one file meets alone (a read-only file, an immutable one,
        // a link the user chose that leads nowhere): only the folder itself
        // answers for the rest.
        return folder.gone() || !folder.takesNewFiles();
    default:
        return false;
    }
}

}  // namespace korvane::platform
