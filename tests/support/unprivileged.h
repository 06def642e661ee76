#pragma once
// Root's file access ignores permissions; a test of what permissions refuse
// runs its steps as an unprivileged user while one of these lives.

#include <cstdlib>

#include <sys/types.h>
#include <unistd.h>

namespace korvane::test {

class AsUnprivilegedUser {
public:
    static constexpr uid_t kNobody = 65534;

    AsUnprivilegedUser() {
        if (::geteuid() != 0) return;
        dropped_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        failed_ = !dropped_;
        // A half-dropped user cannot be left behind for the next test.
        if (failed_ && ::setegid(0) != 0) std::abort();
    }
    ~AsUnprivilegedUser() {
        if (!dropped_) return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
    }
    AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
    AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

    // False when root could not give up its rights: permissions then do not bind.
    bool bound() const { return !failed_; }
    // The user whose files the steps may write: give it the test's folder.
    static uid_t User() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

private:
    bool dropped_ = false;
    bool failed_ = false;
};

}  // namespace korvane::test
