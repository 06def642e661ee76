#include "platform/file/file.h"

#include "platform/file/lost_pages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "neither file nor device";
}

}  // namespace

File File::OpenSharedForReading(const std::string& path, std::string* whyNot, struct stat* opened) {
    const auto refuse = [whyNot](std::string reason) {
        if (whyNot) *whyNot = std::move(reason);
        return File();
    };
    // O_NONBLOCK keeps a FIFO from stalling the open; such files are refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return refuse(std::strerror(errno));
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR));
    // A device can change under the mapping with nothing to tell of it, and
    // its size may not be known: only regular files are images.
    if (!S_ISREG(st.st_mode)) return refuse(std::string("not a regular file (") + KindOf(st.st_mode) + ")");
    // Of the flags F_SETFL changes, the open set O_NONBLOCK alone: clearing
    // them all drops it without asking for them first.
    if (::fcntl(fd, F_SETFL, 0) != 0) return refuse(std::strerror(errno));
    // Files the kernel makes up as they are read (/proc, sysfs) state a size
    // their reads do not keep to: the last byte stated must be there, and no
    // byte after it. One read of two bytes from the last tells both, as a
    // regular file's read stops short only at its end.
    const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::uint8_t probe[2];
    const std::uint64_t from = size == 0 ? 0 : size - 1;
    ssize_t got;
    do got = ::pread(fd, probe, size == 0 ? 1 : 2, static_cast<off_t>(from));
    while (got < 0 && errno == EINTR);
    if (got != (size == 0 ? 0 : 1))
        return refuse("its stated size (" + std::to_string(size) + " bytes) is not what reading it gives");
    if (opened) *opened = st;
    return file;
}

File File::OpenExclusiveForReading(const std::string& path, std::string* whyNot) {
    File file = OpenSharedForReading(path, whyNot);
    if (file.isOpen() && ::flock(file.fd_, LOCK_EX | LOCK_NB) != 0) {
        if (whyNot)
            *whyNot = errno == EWOULDBLOCK ? "locked by another program that has it open" : std::strerror(errno);
        return File();
    }
    return file;
}

std::uint64_t File::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t length) const {
    if (fd_ < 0) return 0;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < length) {
        const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);  // also drops the lock
        fd_ = -1;
    }
}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        unmap();
        base_ = other.base_;
        size_ = other.size_;
        guard_ = other.guard_;
        other.base_ = nullptr;
        other.size_ = 0;
        other.guard_ = -1;
    }
    return *this;
}

Mapping Mapping::MapReadOnly(const File& file, std::uint64_t size) {
    Mapping m;
    if (!file.isOpen() || size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) return m;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
    if (p == MAP_FAILED) return m;
    m.base_ = static_cast<const std::uint8_t*>(p);
    m.size_ = size;
    m.guard_ = lost_pages::Register(p, static_cast<std::size_t>(size));
    return m;
}

bool Mapping::pagesLost() const { return lost_pages::Lost(guard_); }

void Mapping::unmap() {
    if (base_) {
        // Unguarded first, so the guard never maps over a range that is gone.
        lost_pages::Release(guard_);
        guard_ = -1;
        ::munmap(const_cast<std::uint8_t*>(base_), static_cast<std::size_t>(size_));
        base_ = nullptr;
        size_ = 0;
    }
}

}  // namespace korvane::platform
