#pragma once
// What one file's output holds until the file has been released: blocks of
// text, so that a large output grows without being copied as it grows.

#include <string>
#include <vector>

namespace korvane::dump {

class Output {
public:
    // The block being written; writers append to it and call spill() now and then.
    std::string& text() { return current_; }
    // Keeps the current block once it is large, and starts a new one.
    void spill() {
        if (current_.size() < kBlock) return;
        blocks_.push_back(std::move(current_));
        current_ = std::string();
        current_.reserve(kBlock + kBlock / 4);
    }
    // Writes every block to `fd` and empties the output; false when a write fails.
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
};

}  // namespace korvane::dump
