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
// its own. `step`, when given, is waited at after each chunk, keeping the
// lanes in step.
void RunLane(Algorithm algorithm, ByteView bytes, std::span<const Range> ranges, RangeHashes* file, std::size_t chunk,
             std::barrier<>* step) {
    const EVP_MD* md = DigestOf(algorithm);
    const auto a = static_cast<std::size_t>(algorithm);
    Hasher whole(file ? md : nullptr);
    struct Active {
        const Range* range;
        Hasher hasher;
    };
    std::vector<Active> active;
    std::size_t next = 0;
    const std::uint64_t size = bytes.size();
    for (std::uint64_t c0 = 0; c0 < size; c0 += chunk) {
        const std::uint64_t c1 = std::min<std::uint64_t>(size, c0 + chunk);
        const std::uint8_t* p = bytes.data();
        if (file) whole.update(p + c0, static_cast<std::size_t>(c1 - c0));
        for (; next < ranges.size() && ranges[next].begin < c1; ++next) active.push_back({&ranges[next], Hasher(md)});
        for (std::size_t i = 0; i < active.size();) {
            const Range& r = *active[i].range;
            const std::uint64_t lo = std::max(r.begin, c0), hi = std::min(r.end, c1);
            active[i].hasher.update(p + lo, static_cast<std::size_t>(hi - lo));
            if (r.end <= c1) {
                r.out->digests[a] = active[i].hasher.finish();
                active[i] = std::move(active.back());
                active.pop_back();
            } else {
                ++i;
            }
        }
        if (step) step->arrive_and_wait();
    }
    if (file) file->digests[a] = whole.finish();
}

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

}  // namespace

FileHashes DecodeHashes(const model::Image& image, const Limits& limits) {
    FileHashes out;
    if (!image.valid()) return out;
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

    std::vector<Range> ranges;
    for (RangeHashes& r : out.sections)
        if (r.hashed()) ranges.push_back({r.offset, r.offset + r.hashedSize, &r});
    if (out.overlay)
        ranges.push_back({out.overlay->offset, out.overlay->offset + out.overlay->hashedSize, &*out.overlay});
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });

    const std::size_t chunk = std::max<std::size_t>(limits.chunkBytes, 4096);
    constexpr Algorithm kAll[kAlgorithms] = {Algorithm::Md5, Algorithm::Sha1, Algorithm::Sha256};
    if (size < limits.parallelFrom) {
        for (const Algorithm a : kAll) RunLane(a, bytes, ranges, &out.file, chunk, nullptr);
        return out;
    }
    // Six lanes in step: each algorithm once over the whole file and once
    // over the sections and the overlay (which together cover the file about
    // once more), the first on this thread. A lane whose thread cannot be
    // started is run by this thread afterwards.
    struct Lane {
        Algorithm algorithm;
        RangeHashes* file;
        std::span<const Range> ranges;
    };
    std::vector<Lane> lanes;
    for (const Algorithm a : kAll) {
        lanes.push_back({a, &out.file, {}});
        if (!ranges.empty()) lanes.push_back({a, nullptr, ranges});
    }
    std::barrier<> step(static_cast<std::ptrdiff_t>(lanes.size()));
    std::vector<std::thread> threads;
    std::vector<Lane> afterwards;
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
    for (const Lane& l : afterwards) RunLane(l.algorithm, bytes, l.ranges, l.file, chunk, nullptr);
    return out;
}

}  // namespace korvane::model::hashes
