#include "dump/output.h"

#include <cerrno>
#include <unistd.h>

namespace korvane::dump {

namespace {

// 0, or the errno of the failed write.
int WriteAll(int fd, const TextBlock& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

void TextBlock::grow(std::size_t atLeast) {
    // Doubling keeps a block that grows a line at a time linear.
    std::size_t capacity = capacity_ < 64 ? 64 : capacity_ * 2;
    if (capacity < atLeast) capacity = atLeast;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void Output::push() {
    if (fd_ >= 0) {
        if (error_ == 0) error_ = WriteAll(fd_, current_);
        current_.clear();  // its memory serves the next block
        return;
    }
    kept_ += current_.size();
    blocks_.push_back(std::move(current_));
    current_ = TextBlock();
    current_.reserve(kBlock + kBlock / 4);
}

std::string Output::str() const {
    std::string all;
    for (const TextBlock& b : blocks_) all += b.view();
    return all += current_.view();
}

}  // namespace korvane::dump
