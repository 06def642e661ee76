#include "dump/output.h"

#include <cerrno>
#include <unistd.h>

namespace korvane::dump {

namespace {

bool WriteAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool Output::writeTo(int fd) {
    bool ok = true;
    for (const std::string& b : blocks_) ok = ok && WriteAll(fd, b);
    ok = ok && WriteAll(fd, current_);
    clear();
    return ok;
}

std::string Output::str() const {
    std::string all;
    for (const std::string& b : blocks_) all += b;
    return all + current_;
}

}  // namespace korvane::dump
