#pragma once
// A fast 64-bit checksum of image bytes (XXH3): what an export compares the
// bytes it wrote with, where no lease tells it of every writer.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvane {

std::uint64_t ChecksumOf(const std::uint8_t* data, std::size_t size);

// The same checksum taken piece by piece.
class Checksum {
public:
    Checksum();
    ~Checksum();
    Checksum(const Checksum&) = delete;
    Checksum& operator=(const Checksum&) = delete;

    void add(const std::uint8_t* data, std::size_t size);
    std::uint64_t value() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korvane
