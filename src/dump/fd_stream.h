#pragma once
// A stream that writes to a file descriptor. The standard streams would do,
// but naming them sets them all up when the program starts, a cost every
// run of korvane-dump would pay for the one subcommand that writes to a
// stream.

#include <array>
#include <cerrno>
#include <ostream>
#include <streambuf>
#include <unistd.h>

namespace korvane::dump {

class FdStreamBuf : public std::streambuf {
public:
    explicit FdStreamBuf(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    FdStreamBuf(const FdStreamBuf&) = delete;
    FdStreamBuf& operator=(const FdStreamBuf&) = delete;
    ~FdStreamBuf() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // Writes out what is buffered; false when the descriptor took not all of it.
    bool drain() {
        const char* p = pbase();
        while (p < pptr()) {
            const ssize_t w = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                setp(buffer_.data(), buffer_.data() + buffer_.size());
                return false;
            }
            p += w;
        }
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    int fd_;
    std::array<char, 1 << 14> buffer_{};
};

// The stream over such a buffer, which it owns.
class FdStream : public std::ostream {
public:
    explicit FdStream(int fd, bool unitBuffered = false) : std::ostream(nullptr), buffer_(fd) {
        rdbuf(&buffer_);
        if (unitBuffered) setf(std::ios_base::unitbuf);
    }

private:
    FdStreamBuf buffer_;
};

}  // namespace korvane::dump
