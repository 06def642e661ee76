#pragma once
// Shannon entropy in bits per byte (0 to 8): of each band of a layout (a
// section's raw data, the overlay, ...) and, along the whole file, of a
// sliding window, kept as a bounded number of points so a file of any size
// costs the same to keep and to draw. Everything comes from one pass over
// the bytes, which can be taken in steps (the viewer takes it a slice at a
// time between events; korvane-dump all at once).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/layout/layout.h"
#include "pe/byte_view.h"

namespace korvane::model::layout {

using ByteCounts = std::array<std::uint64_t, 256>;

// -sum(p log2 p) over the byte values of `total` bytes counted in `counts`; 0 for none.
double EntropyOfCounts(const ByteCounts& counts, std::uint64_t total);
// The same of `size` bytes at `data`.
double ShannonEntropy(const std::uint8_t* data, std::size_t size);

struct EntropyOptions {
    std::uint64_t window = 4096;     // bytes of the sliding window along the file
    std::uint32_t maxPoints = 8192;  // windows are averaged into at most this many points
    // Bands open at once (overlapping) whose entropy is kept; a hostile table
    // of many overlapping sections leaves the rest out.
    std::uint32_t maxOpenBands = 4096;
};

// Several windows of the file averaged, and the highest of them.
struct StripPoint {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    float mean = 0;
    float max = 0;
};

struct Entropies {
    // Per file band of the layout (fileBands' order); none for a band with no
    // bytes in the file, or one left out.
    std::vector<std::optional<double>> bands;
    // Per section (table order): its raw data's; none without raw data in the file.
    std::vector<std::optional<double>> sections;
    // The overlay's bytes together (both sides of a certificate table among them).
    std::optional<double> overlay;
    std::vector<StripPoint> strip;
    std::uint64_t window = 0;
    bool bandsLeftOut = false;  // maxOpenBands was reached
};

// The one pass, in steps: step() counts the next bytes, result() gives the
// values once done(). Holds `bytes` and reads `layout` while it runs.
class EntropyScan {
public:
    EntropyScan(ByteView bytes, const Layout& layout, const EntropyOptions& options = {});

    // Counts up to `budget` more bytes (at least one window's worth, so a
    // budget of 0 still moves on); true once the whole file is counted.
    bool step(std::uint64_t budget);
    bool done() const { return position_ >= bytes_.size() && events_ == order_.size() && open_.empty(); }
    std::uint64_t position() const { return position_; }
    std::uint64_t size() const { return bytes_.size(); }
    // What is counted so far: the bands that have ended and the strip up to
    // position() (sections and overlay are filled in by result()).
    const Entropies& partial() const { return out_; }
    // The values; call once done().
    Entropies result();

private:
    struct Open {
        std::uint64_t end;
        std::uint32_t band;
        std::uint32_t slot;  // in starts_: the running counts where it began
    };
    std::uint64_t nextEvent() const;
    void countUpTo(std::uint64_t to);
    void closeAndOpenAt(std::uint64_t at);
    void endWindow();
    double windowEntropy(std::uint64_t total) const;
    double tableEntropy(const ByteCounts& counts, std::uint64_t total) const;

    ByteView bytes_;
    const Layout* layout_;
    EntropyOptions options_;
    std::uint64_t position_ = 0;
    // Counts before the current window, and in it so far.
    ByteCounts before_{}, window_{};
    std::uint64_t windowStart_ = 0;
    // Bands with bytes, by where they start; events_ is the next to open.
    std::vector<std::uint32_t> order_;
    std::size_t events_ = 0;
    std::vector<Open> open_;  // a heap by end, the soonest first
    std::vector<ByteCounts> starts_;
    std::vector<std::uint32_t> freeSlots_;
    std::uint64_t windowsPerPoint_ = 1;
    std::uint64_t windowsInPoint_ = 0;
    double pointSum_ = 0;
    StripPoint point_;
    Entropies out_;
    ByteCounts overlayCounts_{};  // the overlay bands' counts together
    std::uint64_t overlayBytes_ = 0;
    bool overlayLeftOut_ = false;
    std::vector<double> log2Table_;  // c * log2(c) for a window's counts
};

// The whole pass at once.
Entropies ComputeEntropies(ByteView bytes, const Layout& layout, const EntropyOptions& options = {});
// Every entropy of `image` (its layout built for it), at once: what
// korvane-dump prints beside each section and the overlay.
Entropies ComputeEntropies(const Image& image, const EntropyOptions& options = {});

}  // namespace korvane::model::layout
