/*
 * Turns a refused file into one line of text by repeating the steps that could have failed and
 * naming the first that does. A path that cannot be opened goes through stat, open and lock
 * checks; one that opens, or bytes in memory, goes through the header checks. Both sources reach
 * those checks through a read callback, so the wording is the same for either.
 */
#include "dump/refusal_reason.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/byte_view.h"
#include "image/number_text.h"
#include "image/pe_layout.h"
#include "platform/file/file.h"

namespace korvane::dump {

std::string OpenFailureReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return "not a regular file";
    // The type was checked by path, so it may have changed since: O_NONBLOCK keeps a FIFO put
    // there from stalling the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    std::string reason;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        reason = errno == EWOULDBLOCK ? "locked by another program that has it open" : std::strerror(errno);
    ::close(fd);
    // Empty when the open and the lock both succeed now, as when another program has since let go.
    return reason;
}

namespace {

// Which header check a file of `size` bytes fails, its bytes read through
// read(offset, buffer, length), which gives how many it read.
template <typename Read>
std::string HeaderFailure(std::uint64_t size, Read read) {
    std::array<std::uint8_t, pe::kDosHeaderSize> dos{};
    if (read(0, dos.data(), dos.size()) != dos.size())
        return "shorter than a DOS header (" + Decimal(size) + " bytes)";
    const std::uint32_t lfanew = LoadU32(dos.data() + pe::kLfanewOffset);
    // The offset is taken as signed: 0x80000000 and up would be below zero.
    if (lfanew & 0x80000000u) return "e_lfanew " + Hex8(lfanew) + " is negative";
    std::array<std::uint8_t, pe::kNtHeadersSize> nt{};
    if (read(lfanew, nt.data(), nt.size()) != nt.size())
        return "the NT headers at e_lfanew " + Hex8(lfanew) + " run past the end of the file";
    // Reached by elimination: both headers could be read, and the signature itself is not compared
    // here.
    return "no PE signature at e_lfanew " + Hex8(lfanew);
}

}  // namespace

std::string InvalidImageReason(const std::string& path) {
    const platform::File file = platform::File::OpenExclusiveForReading(path);
    if (!file.isOpen()) return OpenFailureReason(path);
    return HeaderFailure(file.size(), [&file](std::uint64_t offset, void* buffer, std::size_t length) {
        return file.readAt(offset, buffer, length);
    });
}

std::string InvalidImageReason(ByteView bytes) {
    return HeaderFailure(bytes.size(), [bytes](std::uint64_t offset, void* buffer, std::size_t length) {
        const std::uint8_t* p = bytes.at(offset, length);
        if (p) std::memcpy(buffer, p, length);
        // All or nothing: a null range counts as 0 bytes read, which the caller sees as too short.
        return p ? length : 0;
    });
}

}  // namespace korvane::dump
