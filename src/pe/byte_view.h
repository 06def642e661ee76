#pragma once
// Bounds-checked, little-endian, unaligned reads over the bytes of one file.
// Every read states its range up front; a range that leaves the file yields
// "no value" and reads nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::uint64_t size) : data_(data), size_(data ? size : 0) {}

    const std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // True when [offset, offset + length) lies inside the view. Never overflows.
    bool contains(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    // Pointer to `length` bytes at `offset`, or nullptr when they leave the view.
    const std::uint8_t* at(std::uint64_t offset, std::uint64_t length) const {
        return contains(offset, length) ? data_ + offset : nullptr;
    }

    std::optional<std::uint16_t> u16le(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset, 2);
        if (!p) return std::nullopt;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    std::optional<std::uint32_t> u32le(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset, 4);
        if (!p) return std::nullopt;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    std::optional<std::uint64_t> u64le(std::uint64_t offset) const {
        const std::uint8_t* p = at(offset, 8);
        if (!p) return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    }

    // The 8-bit string at `offset`: up to its zero byte, the end of the view, or
    // `maxLength` bytes, whichever comes first. No value when not even its first
    // byte lies inside the view.
    std::optional<std::string> cstring(std::uint64_t offset, std::size_t maxLength = SIZE_MAX) const;

private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// Plain reads from a small fixed buffer (the header copies); the caller's
// offsets are constants that fit, so these cannot fail.
inline std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t LoadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(LoadU32(p)) | (static_cast<std::uint64_t>(LoadU32(p + 4)) << 32);
}

}  // namespace korvane
