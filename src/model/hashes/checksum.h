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

}  // namespace korvane::model::hashes
