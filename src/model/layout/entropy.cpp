#include "model/layout/entropy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/image.h"

namespace korvane::model::layout {

namespace {

// Four tables, one per byte of every four, so a run of one value (a hole,
// padding) does not wait on one counter; merged into `out`.
void AddCounts(const std::uint8_t* p, std::size_t n, ByteCounts& out) {
    // A short stretch (between two bands' edges) costs less counted straight
    // in than the four tables' clearing and merging.
    constexpr std::size_t kShort = 1024;
    if (n < kShort) {
        for (std::size_t i = 0; i < n; ++i) ++out[p[i]];
        return;
    }
    constexpr std::size_t kPiece = std::size_t{1} << 20;  // keeps each table's counts in 32 bits
    while (n != 0) {
        const std::size_t piece = std::min(n, kPiece);
        std::uint32_t t[4][256] = {};
        std::size_t i = 0;
        // Eight bytes a load, two to each table.
        for (; i + 8 <= piece; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            ++t[0][w & 0xFF];
            ++t[1][(w >> 8) & 0xFF];
            ++t[2][(w >> 16) & 0xFF];
            ++t[3][(w >> 24) & 0xFF];
            ++t[0][(w >> 32) & 0xFF];
            ++t[1][(w >> 40) & 0xFF];
            ++t[2][(w >> 48) & 0xFF];
            ++t[3][w >> 56];
        }
        for (; i < piece; ++i) ++t[0][p[i]];
        for (int b = 0; b < 256; ++b) out[b] += std::uint64_t{t[0][b]} + t[1][b] + t[2][b] + t[3][b];
        p += piece;
        n -= piece;
    }
}

double CLog2C(std::uint64_t c) {
    const double d = static_cast<double>(c);
    return d * std::log2(d);
}

// log2(n) - sum(c log2 c) / n is -sum(p log2 p) with p = c / n. A `clog`
// that gives 0 for a count of 0 is asked for every count, with no branch on
// each (a 0 adds nothing, so the sum is the same).
template <bool kZeroIsZero = false, class CLog>
double Entropy(const ByteCounts& counts, std::uint64_t total, CLog clog) {
    if (total == 0) return 0;
    double sum = 0;
    for (std::uint64_t c : counts)
        if (kZeroIsZero || c != 0) sum += clog(c);
    const double n = static_cast<double>(total);
    const double h = std::log2(n) - sum / n;
    return std::clamp(h, 0.0, 8.0);
}

}  // namespace

double EntropyOfCounts(const ByteCounts& counts, std::uint64_t total) { return Entropy(counts, total, CLog2C); }

double ShannonEntropy(const std::uint8_t* data, std::size_t size) {
    ByteCounts counts{};
    AddCounts(data, size, counts);
    return EntropyOfCounts(counts, size);
}

EntropyScan::EntropyScan(ByteView bytes, const Layout& layout, const EntropyOptions& options)
    : bytes_(bytes), layout_(&layout), options_(options) {
    options_.window = std::max<std::uint64_t>(options_.window, 1);
    options_.maxPoints = std::max<std::uint32_t>(options_.maxPoints, 1);
    const std::uint64_t size = bytes_.size();
    const std::uint64_t windows = (size + options_.window - 1) / options_.window;
    windowsPerPoint_ = std::max<std::uint64_t>(1, (windows + options_.maxPoints - 1) / options_.maxPoints);
    out_.window = options_.window;
    out_.bands.assign(layout.fileBands.size(), std::nullopt);
    out_.strip.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(windows, options_.maxPoints)));
    for (std::uint32_t i = 0; i < layout.fileBands.size(); ++i) {
        const FileBand& b = layout.fileBands[i];
        // The layout cuts each band to the file; a layout of other bytes is not trusted.
        if (b.size != 0 && bytes_.contains(b.offset, b.size)) order_.push_back(i);
    }
    std::stable_sort(order_.begin(), order_.end(), [&layout](std::uint32_t a, std::uint32_t b) {
        return layout.fileBands[a].offset < layout.fileBands[b].offset;
    });
    if (options_.window <= (std::uint64_t{1} << 20)) {
        log2Table_.resize(static_cast<std::size_t>(options_.window) + 1);
        for (std::size_t c = 1; c < log2Table_.size(); ++c) log2Table_[c] = CLog2C(c);
    }
}

std::uint64_t EntropyScan::nextEvent() const {
    std::uint64_t next = bytes_.size();
    if (!open_.empty()) next = std::min(next, open_.front().end);
    if (events_ < order_.size()) next = std::min(next, layout_->fileBands[order_[events_]].offset);
    return next;
}

void EntropyScan::countUpTo(std::uint64_t to) {
    AddCounts(bytes_.data() + position_, static_cast<std::size_t>(to - position_), window_);
    position_ = to;
}

void EntropyScan::closeAndOpenAt(std::uint64_t at) {
    const auto soonest = [](const Open& a, const Open& b) { return a.end > b.end; };
    const bool closing = !open_.empty() && open_.front().end == at;
    const bool opening = events_ < order_.size() && layout_->fileBands[order_[events_]].offset == at;
    if (!closing && !opening) return;
    ByteCounts running;
    for (int b = 0; b < 256; ++b) running[b] = before_[b] + window_[b];
    while (!open_.empty() && open_.front().end == at) {
        std::pop_heap(open_.begin(), open_.end(), soonest);
        const Open o = open_.back();
        open_.pop_back();
        ByteCounts counts;
        const ByteCounts& start = starts_[o.slot];
        for (int b = 0; b < 256; ++b) counts[b] = running[b] - start[b];
        freeSlots_.push_back(o.slot);
        const FileBand& band = layout_->fileBands[o.band];
        out_.bands[o.band] = tableEntropy(counts, band.size);
        if (band.kind == FileBandKind::Overlay) {
            for (int b = 0; b < 256; ++b) overlayCounts_[b] += counts[b];
            overlayBytes_ += band.size;
        }
    }
    for (; events_ < order_.size() && layout_->fileBands[order_[events_]].offset == at; ++events_) {
        const std::uint32_t index = order_[events_];
        const FileBand& band = layout_->fileBands[index];
        if (open_.size() >= options_.maxOpenBands) {
            out_.bandsLeftOut = true;
            if (band.kind == FileBandKind::Overlay) overlayLeftOut_ = true;
            continue;
        }
        std::uint32_t slot;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(starts_.size());
            starts_.emplace_back();
        }
        starts_[slot] = running;
        open_.push_back({band.end(), index, slot});
        std::push_heap(open_.begin(), open_.end(), soonest);
    }
}

double EntropyScan::tableEntropy(const ByteCounts& counts, std::uint64_t total) const {
    // The table holds the very values CLog2C gives (and 0 for 0).
    if (total < log2Table_.size())
        return Entropy<true>(counts, total,
                             [this](std::uint64_t c) { return log2Table_[static_cast<std::size_t>(c)]; });
    return Entropy(counts, total, [this](std::uint64_t c) {
        return c < log2Table_.size() ? log2Table_[static_cast<std::size_t>(c)] : CLog2C(c);
    });
}

double EntropyScan::windowEntropy(std::uint64_t total) const { return tableEntropy(window_, total); }

void EntropyScan::endWindow() {
    const std::uint64_t n = position_ - windowStart_;
    if (n == 0) return;
    const double e = windowEntropy(n);
    if (windowsInPoint_ == 0) point_ = {windowStart_, 0, 0, 0};
    point_.size += n;
    pointSum_ += e * static_cast<double>(n);
    point_.max = std::max(point_.max, static_cast<float>(e));
    if (++windowsInPoint_ == windowsPerPoint_ || position_ == bytes_.size()) {
        point_.mean = static_cast<float>(pointSum_ / static_cast<double>(point_.size));
        out_.strip.push_back(point_);
        windowsInPoint_ = 0;
        pointSum_ = 0;
    }
    for (int b = 0; b < 256; ++b) before_[b] += window_[b];
    window_.fill(0);
    windowStart_ = position_;
}

bool EntropyScan::step(std::uint64_t budget) {
    const std::uint64_t size = bytes_.size();
    const std::uint64_t target = std::min(size, position_ + std::max(budget, options_.window));
    while (!done()) {
        closeAndOpenAt(position_);
        if (position_ >= size) {
            // Nothing opens at the end (every band holds bytes), so all closed.
            open_.clear();
            events_ = order_.size();
            break;
        }
        if (position_ >= target) return false;
        const std::uint64_t to = std::min({windowStart_ + options_.window, nextEvent(), target});
        countUpTo(to);
        if (position_ == windowStart_ + options_.window || position_ == size) endWindow();
    }
    return true;
}

Entropies EntropyScan::result() {
    Entropies out = std::move(out_);
    out_ = Entropies();
    out.sections.assign(layout_->sectionCount, std::nullopt);
    for (std::uint32_t i = 0; i < layout_->sectionCount && i < layout_->sectionFileBand.size(); ++i)
        if (const std::uint32_t band = layout_->sectionFileBand[i]; band != kNoBand) out.sections[i] = out.bands[band];
    if (overlayBytes_ != 0 && !overlayLeftOut_) out.overlay = EntropyOfCounts(overlayCounts_, overlayBytes_);
    return out;
}

Entropies ComputeEntropies(ByteView bytes, const Layout& layout, const EntropyOptions& options) {
    EntropyScan scan(bytes, layout, options);
    while (!scan.step(std::uint64_t{1} << 30)) {
    }
    return scan.result();
}

Entropies ComputeEntropies(const Image& image, const EntropyOptions& options) {
    const Layout layout = BuildLayout(image);
    return ComputeEntropies(image.bytes(), layout, options);
}

}  // namespace korvane::model::layout
