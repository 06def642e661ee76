#pragma once
// What one file's output holds until the file has been released: blocks of
// text, so that a large output grows without being copied as it grows. Where
// a write can never wait on a reader (a regular file, the null device), full
// blocks are written at once instead of kept.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::dump {

// Bytes appended at the end, as std::string appends them, except that room
// asked for with extend() is handed over unwritten: a writer that fills a
// million lines in place does not pay to fill them with zeros first.
class TextBlock {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* data() const { return data_.get(); }
    char* data() { return data_.get(); }
    std::string_view view() const { return {data_.get(), size_}; }
    char back() const { return data_[size_ - 1]; }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    // Cuts the block back to `size` bytes (never longer).
    void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) grow(capacity);
    }

    // `n` more bytes at the end, not yet written: the caller writes them all,
    // or truncates back to what it wrote.
    char* extend(std::size_t n) {
        if (n > capacity_ - size_) grow(size_ + n);
        char* p = data_.get() + size_;
        size_ += n;
        return p;
    }
    void append(std::string_view s) {
        if (!s.empty()) std::memcpy(extend(s.size()), s.data(), s.size());
    }
    void append(const char* p, std::size_t n) { append(std::string_view(p, n)); }
    void append(std::size_t n, char c) {
        if (n > 0) std::memset(extend(n), c, n);
    }
    TextBlock& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    TextBlock& operator+=(char c) {
        *extend(1) = c;
        return *this;
    }

private:
    void grow(std::size_t atLeast);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class Output {
public:
    Output() = default;
    // Full blocks go to `fd` as they fill.
    explicit Output(int eagerFd) : eagerFd_(eagerFd) { current_.reserve(kBlock + kBlock / 4); }

    // The block being written; writers append to it and call spill() now and then.
    TextBlock& text() { return current_; }
    // Keeps (or writes) the current block once it is large, and starts a new one.
    void spill();
    // Writes every block to `fd` and empties the output; false when this or
    // an earlier write failed.
    bool writeTo(int fd);
    std::string str() const;  // all of it, for tests
    // Bytes held: the blocks kept and the current one.
    std::size_t size() const { return kept_ + current_.size(); }
    void clear() {
        blocks_.clear();
        current_.clear();
        kept_ = 0;
    }

private:
    // Small enough that a block written as it fills stays in the cache and
    // few fresh pages are touched; one write per block costs little.
    static constexpr std::size_t kBlock = std::size_t{1} << 17;
    std::vector<TextBlock> blocks_;
    std::size_t kept_ = 0;  // bytes in blocks_
    TextBlock current_;
    int eagerFd_ = -1;
    bool failed_ = false;
};

}  // namespace korvane::dump
