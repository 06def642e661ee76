#include "platform/file/file_watch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

FileWatch::FileWatch(FileWatch&& other) noexcept
    : started_(other.started_), notify_(other.notify_), stamp_(other.stamp_), seen_(other.seen_) {
    other.started_ = false;
    other.notify_ = -1;
    other.seen_ = false;
}

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept {
    if (this != &other) {
        stop();
        started_ = other.started_;
        notify_ = other.notify_;
        stamp_ = other.stamp_;
        seen_ = other.seen_;
        other.started_ = false;
        other.notify_ = -1;
        other.seen_ = false;
    }
    return *this;
}

bool FileWatch::Take(const File& file, Stamp& stamp) {
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.descriptor(), &st) != 0) return false;
    stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    stamp.mtimeSeconds = st.st_mtim.tv_sec;
    stamp.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return true;
}

FileWatch FileWatch::Start(const File& file, const std::string& path) {
    FileWatch watch;
    if (!file.isOpen()) return watch;
    // The modification time alone can miss a rewrite made within the same
    // clock tick as the open; the notifications do not. They are asked for
    // before the stamp is taken, so a write in between is seen by one or the
    // other.
    watch.notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.notify_ >= 0 && ::inotify_add_watch(watch.notify_, path.c_str(), IN_MODIFY) < 0) {
        ::close(watch.notify_);
        watch.notify_ = -1;
    }
    if (!Take(file, watch.stamp_)) {
        watch.stop();
        return watch;
    }
    watch.started_ = true;
    return watch;
}

bool FileWatch::changed(const File& file) const {
    if (!started_) return false;
    // Read even once the answer is known: a descriptor left readable would
    // wake an event loop that watches it again and again.
    if (notify_ >= 0) {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(notify_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & (IN_MODIFY | IN_Q_OVERFLOW)) seen_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    Stamp now;
    if (!seen_ && (!Take(file, now) || !(now == stamp_))) seen_ = true;
    return seen_;
}

void FileWatch::stop() {
    if (notify_ >= 0) ::close(notify_);
    notify_ = -1;
    started_ = false;
    seen_ = false;
}

}  // namespace korvane::platform
