#pragma once
// What one file's output holds until the file has been released: blocks of
// text, so that a large output grows without being copied as it grows. Where
// a write can never wait on a reader (a regular file, the null device), full
// blocks are written at once instead of kept.

#include <string>
#include <vector>

namespace korvane::dump {

class Output {
public:
    Output() = default;
    // Full blocks go to `fd` as they fill.
    explicit Output(int eagerFd) : eagerFd_(eagerFd) {}

    // The block being written; writers append to it and call spill() now and then.
    std::string& text() { return current_; }
    // Keeps (or writes) the current block once it is large, and starts a new one.
    void spill();
    // Writes every block to `fd` and empties the output; false when this or
    // an earlier write failed.
    bool writeTo(int fd);
    std::string str() const;  // all of it, for tests
    void clear() {
        blocks_.clear();
        current_.clear();
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::string> blocks_;
    std::string current_;
    int eagerFd_ = -1;
    bool failed_ = false;
};

}  // namespace korvane::dump
