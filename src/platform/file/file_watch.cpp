#include "platform/file/file_watch.h"

#include <cerrno>
#include <linux/magic.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>

namespace korvane::platform {

namespace {

// The process's one inotify instance. Closing an instance waits for a kernel
// grace period (milliseconds under load), while adding and removing a watch
// on a long-lived one costs microseconds; so it is made on first use and kept.
// The kernel gives one watch descriptor per file and instance, so watches of
// the same file share it and it is removed with its last user.
class SharedInstance {
public:
    // A watch descriptor for `path`, and in `counted` its notifications so
    // far; -1 when the kernel sets none.
    int add(const char* path, const WatchCalls& calls, std::uint64_t& counted) {
        const std::lock_guard lock(mutex_);
        if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || !calls.addWatch) return -1;
        readWaiting();
        const int wd = calls.addWatch(fd_, path, IN_MODIFY);
        if (wd < 0) return -1;
        Watch& w = watches_[wd];
        ++w.users;
        counted = w.notified + overflows_;
        return wd;
    }

    void remove(int wd) {
        const std::lock_guard lock(mutex_);
        const auto found = watches_.find(wd);
        if (found == watches_.end() || --found->second.users > 0) return;
        watches_.erase(found);
        (void)::inotify_rm_watch(fd_, wd);
    }

    // Reads what waits first, so the descriptor is left quiet.
    std::uint64_t counted(int wd) {
        const std::lock_guard lock(mutex_);
        readWaiting();
        const auto found = watches_.find(wd);
        return (found == watches_.end() ? 0 : found->second.notified) + overflows_;
    }

    int descriptor() {
        const std::lock_guard lock(mutex_);
        return fd_;
    }

private:
    void readWaiting() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Lost notifications might have been anybody's.
                if (event->mask & IN_Q_OVERFLOW) ++overflows_;
                if (event->mask & IN_MODIFY) {
                    const auto found = watches_.find(event->wd);
                    if (found != watches_.end()) ++found->second.notified;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    struct Watch {
        int users = 0;
        std::uint64_t notified = 0;
    };
    std::mutex mutex_;
    int fd_ = -1;
    std::unordered_map<int, Watch> watches_;
    std::uint64_t overflows_ = 0;
};

// Never destroyed: a watch stopped while the process exits still finds it.
SharedInstance& Shared() {
    static SharedInstance* instance = new SharedInstance;
    return *instance;
}

}  // namespace

int KernelAddWatch(int instance, const char* path, std::uint32_t mask) {
    return ::inotify_add_watch(instance, path, mask);
}

const WatchCalls& KernelWatchCalls() {
    static const WatchCalls calls{};
    return calls;
}

FileWatch::FileWatch(FileWatch&& other) noexcept
    : means_(other.means_),
      inUse_(other.inUse_),
      overlay_(other.overlay_),
      lease_(std::move(other.lease_)),
      watch_(other.watch_),
      notifiedAt_(other.notifiedAt_),
      stamp_(other.stamp_),
      seen_(other.seen_) {
    other.means_ = Means::None;
    other.inUse_ = false;
    other.watch_ = -1;
    other.seen_ = false;
}

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept {
    if (this != &other) {
        stop();
        means_ = other.means_;
        inUse_ = other.inUse_;
        overlay_ = other.overlay_;
        lease_ = std::move(other.lease_);
        watch_ = other.watch_;
        notifiedAt_ = other.notifiedAt_;
        stamp_ = other.stamp_;
        seen_ = other.seen_;
        other.means_ = Means::None;
        other.inUse_ = false;
        other.watch_ = -1;
        other.seen_ = false;
    }
    return *this;
}

FileWatch FileWatch::Start(const File& file, const std::string& path, const WatchCalls& calls) {
    FileWatch watch;
    if (!file.isOpen()) return watch;
    ReadLease::Outcome outcome = ReadLease::Outcome::Unavailable;
    watch.lease_ = ReadLease::Take(file.descriptor(), outcome, calls.setReadLease);
    if (outcome == ReadLease::Outcome::InUse) {
        watch.inUse_ = true;
        return watch;
    }
    // The modification time alone can miss a rewrite made within the same
    // clock tick as the open; the notifications do not. They are asked for
    // before the stamp is taken, so a write in between is seen by one or the
    // other.
    if (!watch.lease_.held()) watch.watch_ = Shared().add(path.c_str(), calls, watch.notifiedAt_);
    const auto stamp = StampOf(file);
    if (!stamp) {
        watch.stop();
        return watch;
    }
    watch.stamp_ = *stamp;
    struct statfs fs {};
    watch.overlay_ = ::fstatfs(file.descriptor(), &fs) == 0 && fs.f_type == OVERLAYFS_SUPER_MAGIC;
    watch.means_ = watch.lease_.held() ? Means::Lease : watch.watch_ >= 0 ? Means::Notifications : Means::StampOnly;
    return watch;
}

bool FileWatch::changed(const File& file) const {
    if (means_ == Means::None) return false;
    // Read even once the answer is known: a descriptor left readable would
    // wake an event loop that watches it again and again.
    if (means_ == Means::Lease) {
        ReadLease::Drain();
        if (lease_.broken()) seen_ = true;
    } else if (watch_ >= 0 && Shared().counted(watch_) != notifiedAt_) {
        seen_ = true;
    }
    if (!seen_) {
        const auto now = StampOf(file);
        // Where every writer is told of, a new change time says nothing of
        // the bytes (a new mode, a new name): only size and contents count.
        const bool same =
            now && (toldOfEveryWriter() ? now->size == stamp_.size && now->mtimeSeconds == stamp_.mtimeSeconds &&
                                              now->mtimeNanoseconds == stamp_.mtimeNanoseconds
                                        : SameBytesAs(stamp_, *now));
        if (!same) seen_ = true;
    }
    return seen_;
}

int FileWatch::notifyDescriptor() const {
    switch (means_) {
    case Means::Lease:
        return ReadLease::NotifyDescriptor();
    case Means::Notifications:
        return Shared().descriptor();
    default:
        return -1;
    }
}

void FileWatch::stop() {
    lease_.release();
    if (watch_ >= 0) Shared().remove(watch_);
    watch_ = -1;
    means_ = Means::None;
    inUse_ = false;
    overlay_ = false;
    seen_ = false;
}

}  // namespace korvane::platform
