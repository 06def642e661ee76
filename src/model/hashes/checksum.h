#pragma once
// The optional header's CheckSum beside the one the loader's algorithm
// gives: the 16-bit one's-complement sum of the file's little-endian words,
// the CheckSum field read as zero, plus the file's length.

#include <cstdint>

namespace korvane::model {
class Image;
}

namespace korvane::model::hashes {

enum class ChecksumState : std::uint8_t {
    Absent,   // no image
    NotSet,   // the header says 0: nothing to check
    Valid,    // the header's value is the computed one
    Invalid,  // it is not
};

struct Checksum {
    ChecksumState state = ChecksumState::Absent;
    std::uint32_t stored = 0;       // as the optional header holds it
    std::uint32_t computed = 0;     // the loader's algorithm over the file
    std::uint64_t fieldOffset = 0;  // where the field lies in the file
};

Checksum DecodeChecksum(const model::Image& image);

// The algorithm over `size` bytes at `data`, the four at `fieldOffset`
// read as zero (they may lie anywhere, or past the end).
std::uint32_t ComputeChecksum(const std::uint8_t* data, std::uint64_t size, std::uint64_t fieldOffset);

// The same sum a slice at a time, for a caller that gives its event loop
// back between slices (the viewer): the running sum and where it stands are
// carried from one step to the next. It reads the bytes only in step():
// whoever releases them drops the scan first.
class ChecksumScan {
public:
    ChecksumScan(const std::uint8_t* data, std::uint64_t size, std::uint64_t fieldOffset);
    // Over the image's bytes, its header's CheckSum kept for result().
    explicit ChecksumScan(const model::Image& image);

    // Sums about `bytes` more of the file; true once it is all summed.
    bool step(std::uint64_t bytes);
    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return size_; }
    // The sum, once step() has said true.
    std::uint32_t computed() const;
    // What DecodeChecksum gives, once step() has said true (Absent for a scan made from bare bytes).
    Checksum result() const;

private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t fieldOffset_ = 0;
    // Where the words that hold the field start and end: both even, or the end of the file.
    std::uint64_t edgeStart_ = 0, edgeEnd_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t sum_ = 0;
    bool fromImage_ = false;
    std::uint32_t stored_ = 0;
};

}  // namespace korvane::model::hashes
