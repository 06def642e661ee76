#pragma once
// The layout picture as shapes: the file axis with its bands, the entropy
// strip beneath it, the joins, the memory axis with its bands, the marks of
// the data directories and the entry point, and a legend, each at its
// place in pixels for a given size, zoom and text size. Bands narrower than
// a pixel are merged, so the shapes stay as many as the picture is wide
// whatever the number of sections. The viewer paints these shapes with Qt
// and korvane-dump writes them as SVG: both draw the same picture.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/layout/entropy.h"
#include "model/layout/layout.h"

namespace korvane::model::layout {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Colours that a reader with any common colour-vision deficiency tells
// apart: a viridis ramp for entropy (it rises in lightness, so it reads in
// grey too), and hues of the Okabe-Ito palette for the kinds of band.
Rgb EntropyColour(double bitsPerByte);
namespace colours {
inline constexpr Rgb kHeaders{0xCC, 0x79, 0xA7};      // reddish purple
inline constexpr Rgb kOverlay{0xE6, 0x9F, 0x00};      // orange
inline constexpr Rgb kCertificate{0x56, 0xB4, 0xE9};  // sky blue
inline constexpr Rgb kGap{0xEE, 0xEE, 0xEE};
inline constexpr Rgb kPending{0xA6, 0xA6, 0xA6};  // a section whose entropy is not counted yet
inline constexpr Rgb kPastEnd{0xD5, 0x5E, 0x00};  // vermillion
inline constexpr Rgb kEntryPoint{0xD5, 0x5E, 0x00};
inline constexpr Rgb kInk{0x20, 0x20, 0x20};
inline constexpr Rgb kFaint{0x80, 0x80, 0x80};
inline constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
}  // namespace colours
// Black or white, whichever reads on `fill`.
Rgb TextColourOn(Rgb fill);

// The part of an axis in view, in bytes from its start; a zero-width view is the whole axis.
struct AxisView {
    double begin = 0, end = 0;
};
struct ViewState {
    AxisView file, memory;
};
// The view of [0, extent) shown whole, clamped, zoomed about `anchor` by
// `factor` (> 1 zooms in), and moved by `delta` bytes, each kept inside the
// axis and no narrower than 16 bytes (or the whole axis, when shorter).
AxisView WholeAxis(std::uint64_t extent);
AxisView ClampedView(AxisView view, std::uint64_t extent);
AxisView ZoomedView(AxisView view, std::uint64_t extent, double anchor, double factor);
AxisView PannedView(AxisView view, std::uint64_t extent, double delta);

// An axis in pixels: the bytes [begin, end) across [left, right).
struct Axis {
    double begin = 0, end = 1;
    double left = 0, right = 1;
    double top = 0, bottom = 0;  // the band rows' extent
    double toX(double value) const { return left + (value - begin) * (right - left) / (end - begin); }
    double toValue(double x) const { return begin + (x - left) * (end - begin) / (right - left); }
};

enum class ItemKind : std::uint8_t { None, FileBand, MemoryBand, Cluster, Marks, Strip };
// What a shape stands for: a band (its index in the layout's list), a
// cluster of merged bands, a group of marks, or a stretch of the strip (in
// the scene's lists).
struct ItemRef {
    ItemKind kind = ItemKind::None;
    std::uint32_t index = 0;
    bool operator==(const ItemRef&) const = default;
};

enum class Pattern : std::uint8_t { None, Hatch, PastEnd };

struct SceneRect {
    double x = 0, y = 0, w = 0, h = 0;
    Rgb fill;
    std::optional<Rgb> outline;
    Pattern pattern = Pattern::None;
    ItemRef ref;
};
struct SceneJoin {
    double fileLeft = 0, fileRight = 0, fileY = 0;
    double memoryLeft = 0, memoryRight = 0, memoryY = 0;
};
struct SceneLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Rgb colour = colours::kInk;
    double width = 1;
    bool dashed = false;
};
enum class Anchor : std::uint8_t { Start, Middle, End };
struct SceneText {
    double x = 0, y = 0;  // y is the text's top
    std::string text;     // 8-bit text: a section's name is its bytes
    Anchor anchor = Anchor::Start;
    Rgb colour = colours::kInk;
    bool bold = false;
};
// A small triangle pointing at the axis (down on the file's, up on memory's).
struct SceneMark {
    double x = 0, y = 0, size = 0;
    bool pointsDown = true;
    Rgb fill = colours::kInk;
    ItemRef ref;
};

// Bands merged because each is narrower than a pixel.
struct Cluster {
    bool memory = false;
    std::uint32_t first = 0, last = 0;  // their band indices, lowest and highest
    std::uint32_t count = 0;
    std::uint64_t from = 0, to = 0;  // the bytes they cover on their axis
    std::uint32_t sections = 0;      // how many of them are sections
};
// Marks of data directories (and the entry point) within a letter of each other.
struct MarkGroup {
    bool memory = false;
    std::vector<std::uint32_t> directories;  // indices in the layout's directories
    bool entryPoint = false;
};
// A stretch of the strip: the points [first, last] of the entropies.
struct StripRun {
    std::uint32_t first = 0, last = 0;
    double mean = 0, max = 0;
};

struct SceneMetrics {
    double width = 800, height = 300;
    double textHeight = 14;  // a line of the picture's text, in pixels
    // How wide a text is drawn; without one, an estimate from textHeight.
    std::function<double(std::string_view)> textWidth;
};

struct Scene {
    double width = 0, height = 0;
    double textHeight = 14;
    Axis file, memory;
    double stripTop = 0, stripBottom = 0;
    // In painting order: rects, joins, lines, marks, texts.
    std::vector<SceneRect> rects;
    std::vector<SceneJoin> joins;
    std::vector<SceneLine> lines;
    std::vector<SceneMark> marks;
    std::vector<SceneText> texts;
    std::vector<Cluster> clusters;
    std::vector<MarkGroup> markGroups;
    std::vector<StripRun> stripRuns;
};

// The height that gives every row its room at `width` (joins a third of it).
double NaturalHeight(const Layout& layout, const SceneMetrics& metrics);

// The picture of `layout` at `view`, with the entropies counted so far
// (none, some or all); an empty layout gives a scene with only its legend.
Scene BuildScene(const Layout& layout, const Entropies* entropies, const ViewState& view, const SceneMetrics& metrics);

// The item under (x, y), the topmost; None where there is none.
ItemRef HitTest(const Scene& scene, double x, double y);

// Which axis (x, y) lies on: the file's above the joins' middle, memory's below.
bool OnMemoryAxis(const Scene& scene, double y);

}  // namespace korvane::model::layout
