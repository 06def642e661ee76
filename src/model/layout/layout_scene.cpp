#include "model/layout/layout_scene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/layout/layout_texts.h"
#include "pe/number_text.h"

namespace korvane::model::layout {

namespace {

constexpr double kMinSpan = 16;

// matplotlib's viridis at ninths of its range; between them, straight lines.
constexpr std::array<Rgb, 9> kViridis = {{{0x44, 0x01, 0x54},
                                          {0x47, 0x2D, 0x7B},
                                          {0x3B, 0x52, 0x8B},
                                          {0x2C, 0x72, 0x8E},
                                          {0x21, 0x91, 0x8C},
                                          {0x28, 0xAE, 0x80},
                                          {0x5E, 0xC9, 0x62},
                                          {0xAD, 0xDC, 0x30},
                                          {0xFD, 0xE7, 0x25}}};

// Each axis has a row beside its bands: the marks next to the bands, and
// beyond them the words: the offsets at its ends and at round numbers, and
// the marks' letters.
struct Rows {
    double pad, laneHeight, markHeight, axisRow, stripHeight, legendRowHeight;
};

Rows RowsFor(double th) {
    Rows r;
    r.pad = std::round(th * 0.3);
    r.laneHeight = std::round(th * 1.35);
    r.markHeight = std::round(th * 0.45);
    r.axisRow = th + r.markHeight + 1;
    r.stripHeight = std::max(6.0, std::round(th * 0.7));
    r.legendRowHeight = std::round(th * 1.25);
    return r;
}

// Stretches of a row already taken by words or marks.
class Spans {
public:
    bool free(double left, double right) const {
        for (const auto& [l, r] : taken_)
            if (left < r && l < right) return false;
        return true;
    }
    void take(double left, double right) { taken_.emplace_back(left, right); }

private:
    std::vector<std::pair<double, double>> taken_;
};

// The left edge of the whole pixel of `axis` that `x` falls in: bands
// narrower than a pixel are merged by it.
double Column(const Axis& axis, double x) { return axis.left + std::floor(x - axis.left); }

double TextWidth(const SceneMetrics& m, std::string_view text) {
    if (m.textWidth) return m.textWidth(text);
    return 0.55 * m.textHeight * static_cast<double>(text.size());
}

// A short upper-case hex number, as tick labels want.
std::string ShortHex(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return s;
}

struct LegendEntry {
    std::string text;
    Rgb fill;
    Pattern pattern = Pattern::None;
    bool ramp = false;
    bool mark = false;
    Rgb markColour = colours::kInk;
};

std::vector<LegendEntry> LegendEntries() {
    return {
        {"Headers", colours::kHeaders},
        {"Entropy: 0", {}, Pattern::None, true},
        {"Gap", colours::kGap},
        {"Overlay", colours::kOverlay},
        {"Certificate", colours::kCertificate},
        {"No raw data", colours::kWhite, Pattern::Hatch},
        {"Past the end", colours::kGap, Pattern::PastEnd},
        {"Directory", {}, Pattern::None, false, true, colours::kInk},
        {"Entry point", {}, Pattern::None, false, true, colours::kEntryPoint},
    };
}

constexpr char kRampEnd[] = "8 bits/byte";

double SwatchWidth(double th) { return std::round(th * 1.0); }
double RampWidth(double th) { return std::round(th * 4); }
double LegendSpace(double th) { return std::round(th * 0.8); }

double EntryWidth(const SceneMetrics& m, const LegendEntry& e) {
    const double th = m.textHeight;
    const double gap = std::round(th * 0.35);
    if (e.ramp) return TextWidth(m, e.text) + gap + RampWidth(th) + gap + TextWidth(m, kRampEnd);
    return SwatchWidth(th) + gap + TextWidth(m, e.text);
}

int LegendRowsFor(const SceneMetrics& m, double left, double right) {
    const double space = LegendSpace(m.textHeight);
    int rows = 1;
    double x = left;
    for (const LegendEntry& e : LegendEntries()) {
        const double w = EntryWidth(m, e);
        if (x > left && x + w > right) {
            ++rows;
            x = left;
        }
        x += w + space;
    }
    return rows;
}

double LabelColumn(const SceneMetrics& m, const Rows& r) {
    return std::max({TextWidth(m, "Memory"), TextWidth(m, "Entropy"), TextWidth(m, "File")}) + 2 * r.pad;
}

// The rows above and below the joins, without them.
double FixedHeight(const Layout& layout, const Rows& r, int legendRows) {
    const double file = r.axisRow + layout.fileLanes * r.laneHeight + 2 + r.stripHeight;
    const double memory = layout.memoryLanes * r.laneHeight + r.axisRow;
    return r.pad + file + 4 + memory + r.pad + legendRows * r.legendRowHeight;
}

class Builder {
public:
    Builder(const Layout& layout, const Entropies* entropies, const SceneMetrics& metrics, Scene& scene)
        : layout_(layout), entropies_(entropies), m_(metrics), s_(scene), rows_(RowsFor(metrics.textHeight)) {}

    void build(const ViewState& view);

private:
    struct Pending {
        bool active = false;
        double x0 = 0, x1 = 0;
        std::uint32_t single = 0;
        Cluster cluster;
        double entropySum = 0, entropyBytes = 0;
        bool pastEnd = false, allNoRawData = true, sameKind = true;
        Rgb kindFill;
        double joinLeft = 1e300, joinRight = -1e300;
    };

    // What one band brings to a merge.
    struct Member {
        std::uint64_t from = 0, to = 0;
        bool section = false, pastEnd = false, noRawData = false;
        Rgb fill;
        std::optional<double> entropy;
        double bytes = 0;                             // its entropy's weight
        double joinLeft = 1e300, joinRight = -1e300;  // where its join ends in memory, when it has one
    };

    std::optional<double> bandEntropy(std::uint32_t fileBand) const {
        if (!entropies_ || fileBand >= entropies_->bands.size()) return std::nullopt;
        return entropies_->bands[fileBand];
    }
    Rgb fileFill(const FileBand& b, std::uint32_t index) const;
    Rgb memoryFill(const MemoryBand& b) const;
    void frameLabels(const Axis& axis, double labelTop, Spans& row);
    void axisTicks(const Axis& axis, double labelTop, double tickTop, double tickBottom, Spans& row);
    void merge(Pending& p, const Axis& axis, bool memory, std::uint32_t i, double x0, double x1, double top,
               const Member& m, std::vector<SceneJoin>* joins);
    void fileBands(const std::vector<std::uint32_t>& joinOf);
    void memoryBands();
    void flush(Pending& p, bool memory, double top, std::vector<SceneJoin>* joins);
    void marks(bool memory, double textTop, double markTop, Spans& row);
    void strip();
    void legend(double top);
    void bandLabel(const SceneRect& r, std::string_view text);

    const Layout& layout_;
    const Entropies* entropies_;
    const SceneMetrics& m_;
    Scene& s_;
    Rows rows_;
    std::vector<std::uint32_t> joinOf_;
};

Rgb Builder::fileFill(const FileBand& b, std::uint32_t index) const {
    switch (b.kind) {
    case FileBandKind::Headers:
        return colours::kHeaders;
    case FileBandKind::Section: {
        const auto e = bandEntropy(index);
        return e ? EntropyColour(*e) : colours::kPending;
    }
    case FileBandKind::Gap:
        return colours::kGap;
    case FileBandKind::Certificate:
        return colours::kCertificate;
    case FileBandKind::Overlay:
        return colours::kOverlay;
    }
    return colours::kGap;
}

Rgb Builder::memoryFill(const MemoryBand& b) const {
    if (b.kind == MemoryBandKind::Headers) return colours::kHeaders;
    if (b.noRawData) return colours::kWhite;
    const std::uint32_t f = b.section < layout_.sectionFileBand.size() ? layout_.sectionFileBand[b.section] : kNoBand;
    const auto e = f == kNoBand ? std::nullopt : bandEntropy(f);
    return e ? EntropyColour(*e) : colours::kPending;
}

void Builder::bandLabel(const SceneRect& r, std::string_view text) {
    const double th = m_.textHeight;
    if (text.empty() || r.h < th || r.w < TextWidth(m_, text) + 2 * rows_.pad) return;
    s_.texts.push_back({r.x + r.w / 2, r.y + (r.h - th) / 2, std::string(text), Anchor::Middle, TextColourOn(r.fill)});
}

// The labels that frame an axis, placed before its marks: its end (the
// file's size, SizeOfImage) and, once zoomed, where the view starts.
void Builder::frameLabels(const Axis& a, double labelTop, Spans& row) {
    const double margin = m_.textHeight * 0.6;
    const std::string to = HexOf(static_cast<std::uint64_t>(std::max(0.0, std::ceil(a.end))));
    const double toLeft = a.right - TextWidth(m_, to);
    s_.texts.push_back({a.right, labelTop, to, Anchor::End, colours::kInk});
    row.take(toLeft - margin, a.right);
    if (a.begin <= 0) return;
    const std::string from = HexOf(static_cast<std::uint64_t>(std::floor(a.begin)));
    s_.texts.push_back({a.left, labelTop, from, Anchor::Start, colours::kInk});
    row.take(a.left, a.left + TextWidth(m_, from) + margin);
}

// Labels at the view's two ends, and at round numbers between them, where
// they fit beside what the row holds already.
void Builder::axisTicks(const Axis& a, double labelTop, double tickTop, double tickBottom, Spans& row) {
    const double width = a.right - a.left;
    const double span = a.end - a.begin;
    const double margin = m_.textHeight * 0.6;
    const std::string from = HexOf(static_cast<std::uint64_t>(std::max(0.0, std::floor(a.begin))));
    const std::string to = HexOf(static_cast<std::uint64_t>(std::max(0.0, std::ceil(a.end))));
    s_.lines.push_back({a.left, tickTop, a.left, tickBottom, colours::kInk, 1, false});
    s_.lines.push_back({a.right, tickTop, a.right, tickBottom, colours::kInk, 1, false});
    const double fromRight = a.left + TextWidth(m_, from), toLeft = a.right - TextWidth(m_, to);
    if (row.free(a.left, fromRight)) {
        s_.texts.push_back({a.left, labelTop, from, Anchor::Start, colours::kInk});
        row.take(a.left, fromRight + margin);
    }
    if (row.free(toLeft, a.right)) {
        s_.texts.push_back({a.right, labelTop, to, Anchor::End, colours::kInk});
        row.take(toLeft - margin, a.right);
    }
    // The step: a power of two giving each label its room.
    const double room = TextWidth(m_, to) + 2 * m_.textHeight;
    double step = 1;
    while (step / span * width < room && step < 1e19) step *= 2;
    const double start = std::ceil(a.begin / step) * step;
    for (double v = start; v < a.end && s_.texts.size() < 4096; v += step) {
        const double x = a.toX(v);
        const std::string text = ShortHex(static_cast<std::uint64_t>(v));
        const double half = TextWidth(m_, text) / 2;
        if (x - half < a.left || x + half > a.right || !row.free(x - half, x + half)) continue;
        s_.texts.push_back({x, labelTop, text, Anchor::Middle, colours::kFaint});
        s_.lines.push_back({x, tickTop, x, tickBottom, colours::kFaint, 1, false});
        row.take(x - half - margin, x + half + margin);
    }
}

void Builder::flush(Pending& p, bool memory, double top, std::vector<SceneJoin>* joins) {
    if (!p.active) return;
    p.active = false;
    const double h = rows_.laneHeight - 2;
    const double fileY = s_.stripBottom;
    if (p.cluster.count == 1) {
        const std::uint32_t i = p.single;
        SceneRect r;
        r.x = p.x0;
        r.w = std::max(1.0, p.x1 - p.x0);
        r.y = top;
        r.h = h;
        if (memory) {
            const MemoryBand& b = layout_.memoryBands[i];
            r.fill = memoryFill(b);
            if (b.noRawData && b.kind == MemoryBandKind::Section) r.pattern = Pattern::Hatch;
            r.ref = {ItemKind::MemoryBand, i};
        } else {
            const FileBand& b = layout_.fileBands[i];
            r.fill = fileFill(b, i);
            if (b.pastEnd) r.pattern = Pattern::PastEnd;
            r.ref = {ItemKind::FileBand, i};
        }
        if (r.w >= 4) r.outline = colours::kFaint;
        s_.rects.push_back(r);
        std::string_view name;
        if (memory) name = BandName(layout_, layout_.memoryBands[i]);
        else name = BandName(layout_, layout_.fileBands[i]);
        bandLabel(r, name);
    } else {
        SceneRect r;
        r.x = Column(memory ? s_.memory : s_.file, p.x0);
        r.w = std::max(1.0, p.x1 - r.x);
        r.y = top;
        r.h = h;
        if (p.entropyBytes > 0) r.fill = EntropyColour(p.entropySum / p.entropyBytes);
        else r.fill = p.sameKind ? p.kindFill : colours::kPending;
        if (p.pastEnd) r.pattern = Pattern::PastEnd;
        else if (memory && p.allNoRawData) r.pattern = Pattern::Hatch;
        r.ref = {ItemKind::Cluster, static_cast<std::uint32_t>(s_.clusters.size())};
        s_.clusters.push_back(p.cluster);
        s_.rects.push_back(r);
    }
    if (joins && p.joinRight >= p.joinLeft)
        joins->push_back({p.x0, std::max(p.x1, p.x0 + 1), fileY, p.joinLeft, p.joinRight, s_.memory.top});
}

// The bands of one axis lane by lane: a band a pixel wide or more is drawn
// as it is; narrower ones that start in the same pixel are merged.
template <class Band, class Start, class Visit>
void MergeLanes(const std::vector<Band>& bands, std::uint8_t lanes, const Axis& axis, double extentEnd, Start start,
                Visit visit) {
    for (std::uint8_t lane = 0; lane < lanes; ++lane) {
        for (std::uint32_t i = 0; i < bands.size(); ++i) {
            const Band& b = bands[i];
            if (b.lane != lane) continue;
            const double s = std::min(static_cast<double>(start(b)), extentEnd);
            const double e = s + static_cast<double>(b.size);
            if (e < axis.begin || s > axis.end) continue;
            visit(lane, i, axis.toX(std::max(s, axis.begin)), axis.toX(std::min(e, axis.end)));
        }
        visit(lane, kNoBand, 0, 0);  // the lane's end
    }
}

// Band `i` added to the lane's pending shapes: drawn alone when a pixel
// wide or more, else merged with those before it that start in its pixel.
void Builder::merge(Pending& p, const Axis& axis, bool memory, std::uint32_t i, double x0, double x1, double top,
                    const Member& m, std::vector<SceneJoin>* joins) {
    const bool narrow = x1 - x0 < 1;
    if (p.active && (!narrow || Column(axis, x0) != Column(axis, p.x0))) flush(p, memory, top, joins);
    if (!p.active) {
        p = Pending();
        p.active = true;
        p.x0 = x0;
        p.single = i;
        p.cluster.memory = memory;
        p.cluster.first = i;
        p.cluster.from = m.from;
        p.kindFill = m.fill;
    }
    p.x1 = std::max(p.x1, x1);
    Cluster& c = p.cluster;
    c.last = i;
    ++c.count;
    c.to = std::max(c.to, m.to);
    if (m.section) ++c.sections;
    p.pastEnd = p.pastEnd || m.pastEnd;
    p.allNoRawData = p.allNoRawData && m.noRawData;
    if (m.entropy) {
        p.entropySum += *m.entropy * m.bytes;
        p.entropyBytes += m.bytes;
    }
    if (!(m.fill == p.kindFill)) p.sameKind = false;
    if (m.joinRight >= m.joinLeft) {
        p.joinLeft = std::min(p.joinLeft, m.joinLeft);
        p.joinRight = std::max(p.joinRight, m.joinRight);
    }
    if (!narrow) flush(p, memory, top, joins);
}

void Builder::fileBands(const std::vector<std::uint32_t>& joinOf) {
    Pending p;
    const auto memoryX = [this](double v) { return std::clamp(s_.memory.toX(v), s_.memory.left, s_.memory.right); };
    MergeLanes(
        layout_.fileBands, layout_.fileLanes, s_.file, static_cast<double>(layout_.fileSize),
        [](const FileBand& b) { return b.offset; },
        [&](std::uint8_t lane, std::uint32_t i, double x0, double x1) {
            const double top = s_.file.top + lane * rows_.laneHeight + 1;
            if (i == kNoBand) return flush(p, false, top, &s_.joins);
            const FileBand& b = layout_.fileBands[i];
            const bool section = b.kind == FileBandKind::Section;
            Member m{b.offset,
                     b.end(),
                     section,
                     b.pastEnd,
                     false,
                     fileFill(b, i),
                     section ? bandEntropy(i) : std::nullopt,
                     static_cast<double>(b.size)};
            if (joinOf[i] != kNoBand) {
                const MemoryBand& mb = layout_.memoryBands[joinOf[i]];
                m.joinLeft = memoryX(static_cast<double>(mb.rva));
                m.joinRight = memoryX(static_cast<double>(mb.end()));
            }
            merge(p, s_.file, false, i, x0, x1, top, m, &s_.joins);
        });
}

void Builder::memoryBands() {
    Pending p;
    MergeLanes(
        layout_.memoryBands, layout_.memoryLanes, s_.memory, 1e300, [](const MemoryBand& b) { return b.rva; },
        [&](std::uint8_t lane, std::uint32_t i, double x0, double x1) {
            const double top = s_.memory.top + lane * rows_.laneHeight + 1;
            if (i == kNoBand) return flush(p, true, top, nullptr);
            const MemoryBand& b = layout_.memoryBands[i];
            const bool section = b.kind == MemoryBandKind::Section;
            const std::uint32_t f =
                section && b.section < layout_.sectionFileBand.size() ? layout_.sectionFileBand[b.section] : kNoBand;
            const Member m{b.rva,
                           b.end(),
                           section,
                           false,
                           b.noRawData,
                           memoryFill(b),
                           f == kNoBand ? std::nullopt : bandEntropy(f),
                           static_cast<double>(b.size)};
            merge(p, s_.memory, true, i, x0, x1, top, m, nullptr);
        });
}

// The data directories' marks and the entry point's on one axis, grouped
// where their letters would touch; each letter beside its mark where the
// row has room, the marks themselves always.
void Builder::marks(bool memory, double textTop, double markTop, Spans& row) {
    const Axis& a = memory ? s_.memory : s_.file;
    struct At {
        double x;
        std::int64_t directory;  // -1 for the entry point
    };
    std::vector<At> at;
    const auto add = [&](double value, std::int64_t directory) {
        if (value < a.begin || value > a.end) return;
        at.push_back({a.toX(value), directory});
    };
    for (std::uint32_t i = 0; i < layout_.directories.size(); ++i) {
        const DirectoryMark& d = layout_.directories[i];
        if (memory && d.mapped) add(d.rva, i);
        if (!memory && d.fileOffset && *d.fileOffset < layout_.fileSize) add(static_cast<double>(*d.fileOffset), i);
    }
    if (const auto& e = layout_.entryPoint) {
        if (memory) add(e->rva, -1);
        else if (e->fileOffset && *e->fileOffset < layout_.fileSize) add(static_cast<double>(*e->fileOffset), -1);
    }
    std::stable_sort(at.begin(), at.end(), [](const At& x, const At& y) { return x.x < y.x; });
    const double letter = TextWidth(m_, "MM");
    const double size = rows_.markHeight;
    for (std::size_t i = 0; i < at.size();) {
        MarkGroup g;
        g.memory = memory;
        const double x = at[i].x;
        std::string label;
        for (; i < at.size() && at[i].x - x < letter; ++i) {
            if (at[i].directory < 0) g.entryPoint = true;
            else g.directories.push_back(static_cast<std::uint32_t>(at[i].directory));
            if (!label.empty()) label += ",";
            label += at[i].directory < 0 ? std::string("EP")
                                         : std::string(DirectoryLetter(
                                               layout_.directories[static_cast<std::size_t>(at[i].directory)].index));
        }
        const ItemRef ref{ItemKind::Marks, static_cast<std::uint32_t>(s_.markGroups.size())};
        const Rgb colour = g.entryPoint ? colours::kEntryPoint : colours::kInk;
        s_.markGroups.push_back(std::move(g));
        s_.marks.push_back({x, markTop, size, !memory, colour, ref});
        s_.lines.push_back({x, a.top, x, a.bottom, colour, 1, colour == colours::kInk});
        // Above or below the mark, running right from it where the row has
        // room (and the picture does), else left; shortened when neither has.
        bool placed = false;
        for (const std::string& shown : {label, label.substr(0, label.find(',')) + "+"}) {
            const double w = TextWidth(m_, shown);
            for (const bool right : {true, false}) {
                const double textLeft = right ? x - size / 2 : x + size / 2 - w;
                if (placed || textLeft < 0 || textLeft + w > s_.width || !row.free(textLeft, textLeft + w)) continue;
                s_.texts.push_back({textLeft, textTop, shown, Anchor::Start, colour, true});
                row.take(textLeft - 2, textLeft + w + 2);
                placed = true;
            }
        }
    }
}

// The strip: a point a pixel wide or more is drawn as it is, narrower ones
// in the same pixel together (their mean, by bytes, and their highest).
void Builder::strip() {
    if (!entropies_ || entropies_->strip.empty()) return;
    const Axis& a = s_.file;
    const std::vector<StripPoint>& points = entropies_->strip;
    struct Run {
        bool active = false;
        double x0 = 0, x1 = 0, sum = 0, bytes = 0, max = 0;
        std::uint32_t first = 0, last = 0;
    } run;
    const auto emit = [&] {
        if (!run.active) return;
        run.active = false;
        const double mean = run.bytes > 0 ? run.sum / run.bytes : 0;
        const ItemRef ref{ItemKind::Strip, static_cast<std::uint32_t>(s_.stripRuns.size())};
        s_.stripRuns.push_back({run.first, run.last, mean, run.max});
        s_.rects.push_back({run.x0, s_.stripTop, std::max(1.0, run.x1 - run.x0), s_.stripBottom - s_.stripTop,
                            EntropyColour(mean), std::nullopt, Pattern::None, ref});
    };
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        const StripPoint& p = points[i];
        const double s = static_cast<double>(p.offset), e = s + static_cast<double>(p.size);
        if (e < a.begin || s > a.end) continue;
        const double x0 = a.toX(std::max(s, a.begin)), x1 = a.toX(std::min(e, a.end));
        const bool narrow = x1 - x0 < 1;
        if (run.active && (!narrow || Column(a, x0) != run.x0)) emit();
        if (!run.active) {
            run = Run();
            run.active = true;
            run.x0 = narrow ? Column(a, x0) : x0;
            run.first = i;
        }
        run.x1 = std::max(run.x1, narrow ? Column(a, x0) + 1 : x1);
        run.last = i;
        run.sum += p.mean * static_cast<double>(p.size);
        run.bytes += static_cast<double>(p.size);
        run.max = std::max(run.max, static_cast<double>(p.max));
        if (!narrow) emit();
    }
    emit();
}

void Builder::legend(double top) {
    const double th = m_.textHeight;
    const double gap = std::round(th * 0.35), space = LegendSpace(th);
    const double left = rows_.pad, right = s_.width - rows_.pad;
    const double swatchH = std::round(th * 0.8);
    double x = left, y = top;
    for (const LegendEntry& e : LegendEntries()) {
        const double w = EntryWidth(m_, e);
        if (x > left && x + w > right) {
            x = left;
            y += rows_.legendRowHeight;
        }
        const double swatchY = y + (th - swatchH) / 2;
        if (e.ramp) {
            s_.texts.push_back({x, y, e.text, Anchor::Start, colours::kInk});
            double rx = x + TextWidth(m_, e.text) + gap;
            const int steps = 16;
            const double sw = RampWidth(th) / steps;
            for (int i = 0; i < steps; ++i)
                s_.rects.push_back({rx + i * sw,
                                    swatchY,
                                    sw + 0.5,
                                    swatchH,
                                    EntropyColour(8.0 * (i + 0.5) / steps),
                                    std::nullopt,
                                    Pattern::None,
                                    {}});
            rx += RampWidth(th) + gap;
            s_.texts.push_back({rx, y, kRampEnd, Anchor::Start, colours::kInk});
        } else if (e.mark) {
            s_.marks.push_back({x + SwatchWidth(th) / 2,
                                swatchY + swatchH - rows_.markHeight,
                                rows_.markHeight,
                                true,
                                e.markColour,
                                {}});
            s_.texts.push_back({x + SwatchWidth(th) + gap, y, e.text, Anchor::Start, colours::kInk});
        } else {
            s_.rects.push_back({x, swatchY, SwatchWidth(th), swatchH, e.fill, colours::kFaint, e.pattern, {}});
            s_.texts.push_back({x + SwatchWidth(th) + gap, y, e.text, Anchor::Start, colours::kInk});
        }
        x += w + space;
    }
}

void Builder::build(const ViewState& view) {
    const double th = m_.textHeight;
    const Rows& r = rows_;
    s_.width = m_.width;
    s_.textHeight = th;
    const double left = r.pad + LabelColumn(m_, r), right = std::max(left + 1, m_.width - r.pad);
    const int legendRows = LegendRowsFor(m_, r.pad, m_.width - r.pad);
    const double fixed = FixedHeight(layout_, r, legendRows);
    const double joins = std::max(th, m_.height - fixed);
    s_.height = fixed + joins;

    double y = r.pad;
    const double fileRow = y;
    y += r.axisRow;
    const AxisView fv = ClampedView(view.file, layout_.fileSize);
    s_.file = {fv.begin, fv.end, left, right, y, y + layout_.fileLanes * r.laneHeight};
    y = s_.file.bottom + 2;
    s_.stripTop = y;
    s_.stripBottom = y + r.stripHeight;
    y = s_.stripBottom + 2 + joins;
    const AxisView mv = ClampedView(view.memory, layout_.memoryExtent);
    s_.memory = {mv.begin, mv.end, left, right, y, y + layout_.memoryLanes * r.laneHeight};
    y = s_.memory.bottom;
    const double memoryRow = y;
    y += r.axisRow + r.pad;

    const auto label = [&](double top, double height, const char* text) {
        s_.texts.push_back({r.pad, top + (height - th) / 2, text, Anchor::Start, colours::kInk, true});
    };
    label(s_.file.top, s_.file.bottom - s_.file.top, "File");
    label(s_.stripTop, s_.stripBottom - s_.stripTop, "Entropy");
    label(s_.memory.top, s_.memory.bottom - s_.memory.top, "Memory");
    if (layout_.empty()) {
        s_.texts.push_back({left, s_.file.top, "No image", Anchor::Start, colours::kFaint});
        legend(y);
        return;
    }

    // The axes' ground, the end of the file and SizeOfImage.
    s_.rects.push_back({left,
                        s_.file.top,
                        right - left,
                        s_.file.bottom - s_.file.top,
                        colours::kWhite,
                        colours::kFaint,
                        Pattern::None,
                        {}});
    s_.rects.push_back({left,
                        s_.memory.top,
                        right - left,
                        s_.memory.bottom - s_.memory.top,
                        colours::kWhite,
                        colours::kFaint,
                        Pattern::None,
                        {}});
    s_.rects.push_back({left,
                        s_.stripTop,
                        right - left,
                        s_.stripBottom - s_.stripTop,
                        colours::kGap,
                        std::nullopt,
                        Pattern::None,
                        {}});
    Spans fileWords, memoryWords;
    frameLabels(s_.file, fileRow, fileWords);
    frameLabels(s_.memory, memoryRow + r.markHeight + 1, memoryWords);
    marks(false, fileRow, s_.file.top - r.markHeight, fileWords);
    marks(true, memoryRow + r.markHeight + 1, memoryRow, memoryWords);
    axisTicks(s_.file, fileRow, s_.file.top - 3, s_.file.top, fileWords);
    axisTicks(s_.memory, memoryRow + r.markHeight + 1, memoryRow, memoryRow + 3, memoryWords);
    const double sizeOfImage = layout_.sizeOfImage;
    if (sizeOfImage >= s_.memory.begin && sizeOfImage <= s_.memory.end && layout_.memoryExtent > layout_.sizeOfImage)
        s_.lines.push_back({s_.memory.toX(sizeOfImage), s_.memory.top - 2, s_.memory.toX(sizeOfImage),
                            s_.memory.bottom + 2, colours::kInk, 2, true});

    std::vector<std::uint32_t> joinOf(layout_.fileBands.size(), kNoBand);
    for (const Join& j : layout_.joins)
        if (j.fileBand < joinOf.size() && j.memoryBand < layout_.memoryBands.size()) joinOf[j.fileBand] = j.memoryBand;
    fileBands(joinOf);
    memoryBands();
    strip();
    legend(y);
}

}  // namespace

Rgb EntropyColour(double bitsPerByte) {
    const double t = std::clamp(bitsPerByte / 8.0, 0.0, 1.0) * (kViridis.size() - 1);
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(t), kViridis.size() - 2);
    const double f = t - static_cast<double>(i);
    const auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
    };
    const Rgb& a = kViridis[i];
    const Rgb& b = kViridis[i + 1];
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

Rgb TextColourOn(Rgb fill) {
    const double luma = 0.2126 * fill.r + 0.7152 * fill.g + 0.0722 * fill.b;
    return luma < 128 ? colours::kWhite : Rgb{0, 0, 0};
}

AxisView WholeAxis(std::uint64_t extent) { return {0, static_cast<double>(std::max<std::uint64_t>(extent, 1))}; }

AxisView ClampedView(AxisView view, std::uint64_t extent) {
    const AxisView whole = WholeAxis(extent);
    if (!(view.end > view.begin)) return whole;
    const double span = std::clamp(view.end - view.begin, std::min(kMinSpan, whole.end), whole.end);
    double begin = std::clamp(view.begin, 0.0, whole.end - span);
    return {begin, begin + span};
}

AxisView ZoomedView(AxisView view, std::uint64_t extent, double anchor, double factor) {
    view = ClampedView(view, extent);
    if (!(factor > 0)) return view;
    anchor = std::clamp(anchor, view.begin, view.end);
    return ClampedView({anchor - (anchor - view.begin) / factor, anchor + (view.end - anchor) / factor}, extent);
}

AxisView PannedView(AxisView view, std::uint64_t extent, double delta) {
    view = ClampedView(view, extent);
    return ClampedView({view.begin + delta, view.end + delta}, extent);
}

double NaturalHeight(const Layout& layout, const SceneMetrics& metrics) {
    const Rows r = RowsFor(metrics.textHeight);
    const int legendRows = LegendRowsFor(metrics, r.pad, metrics.width - r.pad);
    return FixedHeight(layout, r, legendRows) + std::max(40.0, 3 * metrics.textHeight);
}

Scene BuildScene(const Layout& layout, const Entropies* entropies, const ViewState& view, const SceneMetrics& metrics) {
    Scene scene;
    Builder(layout, entropies, metrics, scene).build(view);
    return scene;
}

ItemRef HitTest(const Scene& scene, double x, double y) {
    for (auto it = scene.marks.rbegin(); it != scene.marks.rend(); ++it) {
        if (it->ref.kind == ItemKind::None) continue;
        // The mark and its letters' side of it, never the bands'.
        const double half = std::max(it->size, 3.0);
        const double top = it->pointsDown ? it->y - scene.textHeight - 1 : it->y;
        const double bottom = it->pointsDown ? it->y + it->size : it->y + it->size + scene.textHeight + 1;
        if (std::abs(x - it->x) <= half && y >= top && y <= bottom) return it->ref;
    }
    for (auto it = scene.rects.rbegin(); it != scene.rects.rend(); ++it) {
        if (it->ref.kind == ItemKind::None) continue;
        // A band a pixel wide gets a pixel either side to be found.
        const double slack = it->w < 3 ? 1 : 0;
        if (x >= it->x - slack && x < it->x + it->w + slack && y >= it->y && y < it->y + it->h) return it->ref;
    }
    return {};
}

bool OnMemoryAxis(const Scene& scene, double y) { return y > (scene.stripBottom + scene.memory.top) / 2; }

}  // namespace korvane::model::layout
