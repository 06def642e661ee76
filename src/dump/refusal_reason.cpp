#include "dump/refusal_reason.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return {};
}

std::string InvalidImageReason(const std::string& path) {
    const platform::File file = platform::File::OpenSharedForReading(path);
    if (!file.isOpen()) return OpenFailureReason(path);
    std::array<std::uint8_t, pe::kDosHeaderSize> dos{};
    if (file.readAt(0, dos.data(), dos.size()) != dos.size())
        return "shorter than a DOS header (" + Decimal(file.size()) + " bytes)";
    const std::uint32_t lfanew = LoadU32(dos.data() + pe::kLfanewOffset);
    if (lfanew & 0x80000000u) return "e_lfanew " + Hex8(lfanew) + " is negative";
    std::array<std::uint8_t, pe::kNtHeadersSize> nt{};
    if (file.readAt(lfanew, nt.data(), nt.size()) != nt.size())
        return "the NT headers at e_lfanew " + Hex8(lfanew) + " run past the end of the file";
    return "no PE signature at e_lfanew " + Hex8(lfanew);
}

}  // namespace korvane::dump
