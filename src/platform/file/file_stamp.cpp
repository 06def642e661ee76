#include "platform/file/file_stamp.h"

#include <sys/stat.h>

namespace korvane::platform {

std::optional<FileStamp> StampOf(const File& file) {
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.descriptor(), &st) != 0) return std::nullopt;
    FileStamp s = StampOf(st);
    // A block device's size from its end, as the open sees it.
    if (S_ISBLK(st.st_mode)) s.size = file.size();
    return s;
}

FileStamp StampOf(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
    s.mtimeSeconds = st.st_mtim.tv_sec;
    s.mtimeNanoseconds = st.st_mtim.tv_nsec;
    s.ctimeSeconds = st.st_ctim.tv_sec;
    s.ctimeNanoseconds = st.st_ctim.tv_nsec;
    s.links = st.st_nlink;
    return s;
}

bool SameBytesAs(const FileStamp& then, const FileStamp& now) {
    if (then == now) return true;
    return now.links != then.links && now.device == then.device && now.inode == then.inode && now.size == then.size &&
           now.mtimeSeconds == then.mtimeSeconds && now.mtimeNanoseconds == then.mtimeNanoseconds;
}

}  // namespace korvane::platform
