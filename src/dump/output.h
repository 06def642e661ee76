#pragma once
// korvane-dump's output: written to its descriptor a block at a time as the
// walk makes it (no file is held while a reader of the output is slow, so
// nothing needs keeping), or kept in blocks for a caller that wants it whole.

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
    // Kept whole, for str().
    Output() = default;
    // Written to `fd` as blocks fill.
    explicit Output(int fd) : fd_(fd) { current_.reserve(kBlock + kBlock / 4); }

    // The block being written; writers append to it and call spill() now and then.
    TextBlock& text() { return current_; }
    // Writes (or keeps) the current block once it is large, and starts a new one.
    void spill() {
        if (current_.size() >= kBlock) push();
    }
    // Bytes held: the blocks kept and the current one.
    std::size_t size() const { return kept_ + current_.size(); }
    // Drops what is held and not yet written.
    void clear() {
        blocks_.clear();
        current_.clear();
        kept_ = 0;
    }
    // Writes what there is, large or not (the end of a file's output).
    void flush() {
        if (!current_.empty()) push();
    }
    // The reason (an errno value) the first write to the descriptor failed,
    // or 0. Once a write has failed the rest of the output is dropped.
    int writeError() const { return error_; }
    // Counts the output as failed for `error` before anything is written.
    void fail(int error) {
        if (error_ == 0) error_ = error;
    }
    std::string str() const;  // all of it, when kept

    // Small enough that a block written as it fills stays in the cache and
    // few fresh pages are touched; one write per block costs little.
    static constexpr std::size_t kBlock = std::size_t{1} << 17;

private:
    void push();

    std::vector<TextBlock> blocks_;
    std::size_t kept_ = 0;  // bytes in blocks_
    TextBlock current_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace korvane::dump
