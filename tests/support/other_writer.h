#pragma once
// A change made to a file by another process, as another program makes it.
// Where Korvane holds a read lease on the file, the kernel holds that process
// in its open or truncation until Korvane has been told and let the lease go.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/file/file_watch.h"

namespace korvane::test {

// Calls that give no lease, so a change made in this very process goes ahead
// at once and the watch's other means are what notices it.
inline const platform::WatchCalls kNoLease{nullptr};

// Calls that give neither a lease nor a notification, as when the user's
// inotify instances are all taken.
inline int RefuseWatch(int, const char*, std::uint32_t) {
    errno = EMFILE;
    return -1;
}
inline const platform::WatchCalls kNoLeaseNoWatch{nullptr, RefuseWatch};

class OtherWriter {
public:
    // Starts `change` in a child process; it ends the child with 0 when it
    // returns, with 1 when it throws or a gtest assertion in it failed.
    explicit OtherWriter(const std::function<void()>& change) {
        pid_ = ::fork();
        if (pid_ == 0) {
            bool ok = false;
            try {
                change();
                ok = !::testing::Test::HasFatalFailure();
            } catch (...) {
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    ~OtherWriter() { (void)finish(); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    // Returns once the change is done, or, while `watch` holds a lease on the
    // file behind `fd`, once the kernel has told of it: the lease is broken
    // and the lease's descriptor is readable.
    void waitUntilDoneOrTold(const platform::FileWatch& watch, int fd) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (reap(WNOHANG)) return;
            if (watch.means() == platform::FileWatch::Means::Lease && ::fcntl(fd, F_GETLEASE) == F_UNLCK) {
                pollfd p{watch.notifyDescriptor(), POLLIN, 0};
                if (::poll(&p, 1, 0) == 1) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the other process neither finished nor was told of";
    }

    // Waits at most `limit` for the change to be done; true when it was done
    // and went through. Korvane never keeps another program waiting, so a
    // generous limit, far below the kernel's 45 s for a lease held on, tells.
    bool finishWithin(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && !reap(WNOHANG) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return pid_ < 0 && status_ == 0;
    }

    // Waits for the change to be done; true when it went through.
    bool finish() {
        if (pid_ > 0) reap(0);
        return status_ == 0;
    }

private:
    bool reap(int options) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, options);
        if (r != pid_) return false;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return true;
    }

    pid_t pid_ = -1;
    int status_ = -1;
};

// Another process that changes a file in two steps: `first` at once, then,
// once told to go on, `second`; in between it keeps whatever `first` left
// open or mapped, as a program still at work does.
class TwoStepWriter {
public:
    TwoStepWriter(const std::function<void()>& first, const std::function<void()>& second) {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        writer_.emplace([&] {
            first();
            if (::testing::Test::HasFatalFailure()) return;
            char c = 1;
            ASSERT_EQ(::write(ready_[1], &c, 1), 1);
            ASSERT_EQ(::read(go_[0], &c, 1), 1);
            second();
        });
    }
    ~TwoStepWriter() {
        goOn();
        writer_.reset();
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
    }
    TwoStepWriter(const TwoStepWriter&) = delete;
    TwoStepWriter& operator=(const TwoStepWriter&) = delete;

    // True once `first` is done.
    bool firstDone() {
        pollfd p{ready_[0], POLLIN, 0};
        int n;
        do n = ::poll(&p, 1, 30000);
        while (n < 0 && errno == EINTR);
        char c = 0;
        return n == 1 && ::read(ready_[0], &c, 1) == 1;
    }
    // Lets it make the second step; true once that is done and went through.
    bool goOnAndFinish() {
        goOn();
        return writer_ && writer_->finish();
    }

private:
    void goOn() {
        if (told_ || go_[1] < 0) return;
        told_ = true;
        const char c = 1;
        (void)!::write(go_[1], &c, 1);
    }

    int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
    bool told_ = false;
    std::optional<OtherWriter> writer_;
};

}  // namespace korvane::test
