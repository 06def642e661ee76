#include "model/hashes/file_hashes.h"

#include <algorithm>
#include <barrier>
#include <system_error>
#include <thread>

#include "model/image.h"

namespace korvane::model::hashes {

namespace {

// A range of the file a digest covers, wholly inside it and not empty.
struct Range {
    std::uint64_t begin = 0, end = 0;
    RangeHashes* out = nullptr;
};

// One algorithm over the whole file (where `file` is given) and `ranges`,
// chunk by chunk: each range's digest starts at the chunk that holds its
// first byte and ends at the one that holds its last, so no range is read on
// its own.
class Lane {
public:
    Lane(Algorithm algorithm, std::span<const Range> ranges, RangeHashes* file)
        : md_(DigestOf(algorithm)),
          index_(static_cast<std::size_t>(algorithm)),
          ranges_(ranges),
          file_(file),
          whole_(file ? md_ : nullptr) {}

    // The bytes [c0, c1): chunks in file order, each following the last.
    void chunk(const std::uint8_t* p, std::uint64_t c0, std::uint64_t c1) {
        if (file_) whole_.update(p + c0, static_cast<std::size_t>(c1 - c0));
        for (; next_ < ranges_.size() && ranges_[next_].begin < c1; ++next_)
            active_.push_back({&ranges_[next_], Hasher(md_)});
        for (std::size_t i = 0; i < active_.size();) {
            const Range& r = *active_[i].range;
            const std::uint64_t lo = std::max(r.begin, c0), hi = std::min(r.end, c1);
            active_[i].hasher.update(p + lo, static_cast<std::size_t>(hi - lo));
            if (r.end <= c1) {
                r.out->digests[index_] = active_[i].hasher.finish();
                active_[i] = std::move(active_.back());
                active_.pop_back();
            } else {
                ++i;
            }
        }
    }
    void finish() {
        if (file_) file_->digests[index_] = whole_.finish();
    }

private:
    struct Active {
        const Range* range;
        Hasher hasher;
    };
    const EVP_MD* md_;
    std::size_t index_;
    std::span<const Range> ranges_;
    RangeHashes* file_;
    Hasher whole_;
    std::vector<Active> active_;
    std::size_t next_ = 0;
};

// A lane over the whole of `bytes`; `step`, when given, is waited at after
// each chunk, keeping the lanes in step.
void RunLane(Algorithm algorithm, ByteView bytes, std::span<const Range> ranges, RangeHashes* file, std::size_t chunk,
             std::barrier<>* step) {
    Lane lane(algorithm, ranges, file);
    const std::uint64_t size = bytes.size();
    for (std::uint64_t c0 = 0; c0 < size; c0 += chunk) {
        lane.chunk(bytes.data(), c0, std::min<std::uint64_t>(size, c0 + chunk));
        if (step) step->arrive_and_wait();
    }
    lane.finish();
}

constexpr Algorithm kAll[kAlgorithms] = {Algorithm::Md5, Algorithm::Sha1, Algorithm::Sha256};

// A section's raw data as the table states it, judged against the file.
RangeHashes SectionRange(const pe::SectionHeader& h, std::uint64_t fileSize) {
    RangeHashes r;
    r.offset = h.pointerToRawData;
    r.statedSize = h.sizeOfRawData;
    if (r.statedSize == 0) r.state = RangeState::Empty;
    else if (r.offset >= fileSize) r.state = RangeState::Outside;
    else if (r.statedSize > fileSize - r.offset) r.state = RangeState::Cut;
    else r.state = RangeState::Hashed;
    if (r.hashed()) r.hashedSize = std::min(r.statedSize, fileSize - r.offset);
    return r;
}

// What the digests cover, their values still empty, and the ranges in file
// order that point into it.
void PlanHashes(const model::Image& image, const Limits& limits, FileHashes& out, std::vector<Range>& ranges) {
    if (!image.valid()) return;
    out.present = true;
    const ByteView bytes = image.bytes();
    const std::uint64_t size = bytes.size();
    out.file.statedSize = out.file.hashedSize = size;
    out.file.state = RangeState::Hashed;

    // Sections in table order while the budget lasts.
    std::uint64_t budget = size * limits.sectionPasses;
    out.sections.reserve(image.sections().size());
    for (const pe::SectionHeader& h : image.sections()) {
        RangeHashes r = SectionRange(h, size);
        if (r.hashed()) {
            if (r.hashedSize > budget) {
                r.state = RangeState::LeftOut;
                r.hashedSize = 0;
                out.sectionsLeftOut = true;
            } else {
                budget -= r.hashedSize;
            }
        }
        out.sections.push_back(r);
    }
    // The overlay as the model finds it, so that its digests cover the bytes its page shows.
    if (const overlay::Overlay& o = image.overlay(); o.present()) {
        RangeHashes r;
        r.offset = o.offset;
        r.statedSize = r.hashedSize = o.size;
        r.state = RangeState::Hashed;
        out.overlay = r;
    }

    for (RangeHashes& r : out.sections)
        if (r.hashed()) ranges.push_back({r.offset, r.offset + r.hashedSize, &r});
    if (out.overlay)
        ranges.push_back({out.overlay->offset, out.overlay->offset + out.overlay->hashedSize, &*out.overlay});
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
}

}  // namespace

FileHashes DecodeHashes(const model::Image& image, const Limits& limits) {
    FileHashes out;
    std::vector<Range> ranges;
    PlanHashes(image, limits, out, ranges);
    if (!out.present) return out;
    const ByteView bytes = image.bytes();
    const std::uint64_t size = bytes.size();
    const std::size_t chunk = std::max<std::size_t>(limits.chunkBytes, 4096);
    if (size < limits.parallelFrom) {
        for (const Algorithm a : kAll) RunLane(a, bytes, ranges, &out.file, chunk, nullptr);
        return out;
    }
    // Six lanes in step: each algorithm once over the whole file and once
    // over the sections and the overlay (which together cover the file about
    // once more), the first on this thread. A lane whose thread cannot be
    // started is run by this thread afterwards.
    struct LaneJob {
        Algorithm algorithm;
        RangeHashes* file;
        std::span<const Range> ranges;
    };
    std::vector<LaneJob> lanes;
    for (const Algorithm a : kAll) {
        lanes.push_back({a, &out.file, {}});
        if (!ranges.empty()) lanes.push_back({a, nullptr, ranges});
    }
    std::barrier<> step(static_cast<std::ptrdiff_t>(lanes.size()));
    std::vector<std::thread> threads;
    std::vector<LaneJob> afterwards;
    for (std::size_t i = 1; i < lanes.size(); ++i) {
        try {
            threads.emplace_back(RunLane, lanes[i].algorithm, bytes, lanes[i].ranges, lanes[i].file, chunk, &step);
        } catch (const std::system_error&) {
            afterwards.push_back(lanes[i]);
            step.arrive_and_drop();
        }
    }
    RunLane(lanes[0].algorithm, bytes, lanes[0].ranges, lanes[0].file, chunk, &step);
    for (std::thread& t : threads) t.join();
    for (const LaneJob& l : afterwards) RunLane(l.algorithm, bytes, l.ranges, l.file, chunk, nullptr);
    return out;
}

struct HashScan::State {
    ByteView bytes;
    FileHashes out;
    std::vector<Range> ranges;
    std::vector<Lane> lanes;
    std::uint64_t at = 0;
    std::size_t chunk = 0;
};

HashScan::HashScan(const model::Image& image, const Limits& limits) : s_(std::make_unique<State>()) {
    PlanHashes(image, limits, s_->out, s_->ranges);
    if (!s_->out.present) return;
    s_->bytes = image.bytes();
    s_->chunk = std::max<std::size_t>(limits.chunkBytes, 4096);
    for (const Algorithm a : kAll) s_->lanes.emplace_back(a, s_->ranges, &s_->out.file);
}

HashScan::~HashScan() = default;

bool HashScan::step(std::uint64_t bytes) {
    const std::uint64_t size = s_->bytes.size();
    if (s_->lanes.empty()) return true;
    for (const std::uint64_t stop = std::min(size, s_->at + std::max<std::uint64_t>(bytes, 1)); s_->at < stop;) {
        const std::uint64_t c1 = std::min<std::uint64_t>(size, s_->at + s_->chunk);
        for (Lane& lane : s_->lanes) lane.chunk(s_->bytes.data(), s_->at, c1);
        s_->at = c1;
    }
    if (s_->at < size) return false;
    for (Lane& lane : s_->lanes) lane.finish();
    s_->lanes.clear();
    return true;
}

std::uint64_t HashScan::position() const { return s_->at; }
std::uint64_t HashScan::size() const { return s_->bytes.size(); }
FileHashes HashScan::result() { return std::move(s_->out); }

}  // namespace korvane::model::hashes
