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

void Output::spill() {
    if (current_.size() < kBlock) return;
    if (eagerFd_ >= 0) {
        failed_ |= !WriteAll(eagerFd_, current_);
        current_.clear();  // its memory serves the next block
        return;
    }
    blocks_.push_back(std::move(current_));
    current_ = std::string();
    current_.reserve(kBlock + kBlock / 4);
}

bool Output::writeTo(int fd) {
    bool ok = !failed_;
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
