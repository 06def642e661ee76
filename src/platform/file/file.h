#pragma once
// Files as Korvane needs them: one image opened for reading and locked against
// other opens while it is loaded (or shared, for korvane-dump), read-only mapping of the whole file, and
// output files written whole.

#include <cstddef>
#include <cstdint>
#include <string>

struct stat;

namespace korvane::platform {

// An open file descriptor, released when the object goes.
class File {
public:
    File() = default;
    ~File() { close(); }
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading and takes an exclusive lock
    // on it, so a second open of the same file fails while this one holds it.
    // A file whose reads do not keep to its stated size (as in /proc and
    // sysfs) is refused too. Never waits for a FIFO's writer. Returns a closed
    // File on any failure, and says why in `whyNot` when given (the system's
    // error, what kind of file it is, or that its size is not what it reads).
    static File OpenExclusiveForReading(const std::string& path, std::string* whyNot = nullptr);
    // The same open without the lock, for a reader that checks the file's
    // stamp instead and shares it with every other reader. `opened`, when
    // given, receives what fstat said at the open, before anything was read.
    static File OpenSharedForReading(const std::string& path, std::string* whyNot = nullptr,
                                     struct stat* opened = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    std::uint64_t size() const;

    // Reads up to `length` bytes at `offset`; returns how many were read
    // (fewer at the end of the file, 0 on error).
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) const;

    void close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A read-only view of a whole file, unmapped when the object goes. Its pages
// are guarded: should the file be cut short while it is mapped, a read of a
// page past the new end yields zeros instead of SIGBUS, and pagesLost() says so.
class Mapping {
public:
    Mapping() = default;
    ~Mapping() { unmap(); }
    Mapping(Mapping&& other) noexcept : base_(other.base_), size_(other.size_), guard_(other.guard_) {
        other.base_ = nullptr;
        other.size_ = 0;
        other.guard_ = -1;
    }
    Mapping& operator=(Mapping&& other) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Maps `size` bytes of `file` from offset 0; an empty Mapping on failure
    // (a zero-length file cannot be mapped).
    static Mapping MapReadOnly(const File& file, std::uint64_t size);

    bool isMapped() const { return base_ != nullptr; }
    const std::uint8_t* data() const { return base_; }
    std::uint64_t size() const { return size_; }
    // True once a read found a page the file no longer has: the view then
    // holds zeros where the file's bytes were.
    bool pagesLost() const;
    void unmap();

private:
    const std::uint8_t* base_ = nullptr;
    std::uint64_t size_ = 0;
    int guard_ = -1;
};

// Output files: output_file.h.

}  // namespace korvane::platform
