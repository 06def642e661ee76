#pragma once
// MD5, SHA-1 and SHA-256 of the whole file, of each section's raw data and
// of the overlay, all from one pass over the bytes: each chunk is read once
// and handed to every digest that covers it, on a large file by six threads
// in step (each algorithm over the whole file, and over the sections and
// the overlay).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/hashes/digest.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::hashes {

struct Limits {
    // The section digests add up to at most this many times the file's
    // bytes: genuine sections do not overlap and add up to the file at
    // most once, while a crafted table of 65,535 sections over one range
    // would have it hashed 65,535 times. Sections past the budget are not
    // hashed, and say so.
    std::uint32_t sectionPasses = 4;
    // Bytes handed to the digests at a time.
    std::size_t chunkBytes = std::size_t{1} << 20;
    // From this size on the digests run on six threads, in step chunk by
    // chunk; below it one algorithm after another, sparing the threads.
    std::uint64_t parallelFrom = std::uint64_t{8} << 20;
};
inline constexpr Limits kDefaultLimits{};

// What a range's digests cover.
enum class RangeState : std::uint8_t {
    Hashed,   // all the bytes it states
    Cut,      // it runs past the end of the file: hashed up to the end
    Empty,    // it states no bytes (a section without raw data): nothing to hash
    Outside,  // it starts at or past the end of the file: nothing to hash
    LeftOut,  // not hashed: the section budget was spent (Limits::sectionPasses)
};

struct RangeHashes {
    std::uint64_t offset = 0;
    std::uint64_t statedSize = 0;  // as the table states it
    std::uint64_t hashedSize = 0;  // the bytes the digests cover
    RangeState state = RangeState::Empty;
    // Indexed by Algorithm; empty where the state hashes nothing.
    std::array<Digest, kAlgorithms> digests{};
    const Digest& digest(Algorithm a) const { return digests[static_cast<std::size_t>(a)]; }
    bool hashed() const { return state == RangeState::Hashed || state == RangeState::Cut; }
};

struct FileHashes {
    bool present = false;  // false: no image (its headers were refused), nothing below
    RangeHashes file;
    // One per header of the image's section table, in table order: its
    // raw data as PointerToRawData and SizeOfRawData state it.
    std::vector<RangeHashes> sections;
    // The overlay (model::overlay's: past the headers and the sections' raw
    // data, less a certificate table at either end), when there is one.
    std::optional<RangeHashes> overlay;
    bool sectionsLeftOut = false;  // some sections are LeftOut
};

FileHashes DecodeHashes(const model::Image& image, const Limits& limits = kDefaultLimits);

// The same digests a slice at a time on the calling thread, for a caller
// that gives its event loop back between slices (the viewer). It reads the
// image's bytes only in step(): whoever releases the mapping drops the scan
// first.
class HashScan {
public:
    explicit HashScan(const model::Image& image, const Limits& limits = kDefaultLimits);
    ~HashScan();
    HashScan(const HashScan&) = delete;
    HashScan& operator=(const HashScan&) = delete;

    // Hashes about `bytes` more of the file (whole chunks); true once it is all hashed.
    bool step(std::uint64_t bytes);
    std::uint64_t position() const;
    std::uint64_t size() const;
    // What DecodeHashes gives, once step() has said true.
    FileHashes result();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace korvane::model::hashes
