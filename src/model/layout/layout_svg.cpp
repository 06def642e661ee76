#include "model/layout/layout_svg.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "model/image.h"

namespace korvane::model::layout {

namespace {

std::string Num(double v) {
    if (!std::isfinite(v)) v = 0;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string Colour(Rgb c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.r, c.g, c.b);
    return buffer;
}

// 8-bit text (one character a byte) as XML character data: UTF-8, the five
// specials escaped, and the controls XML cannot hold shown as '?'.
std::string Xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (c == '\n' || c == '\t') out += static_cast<char>(c);
            else if (c < 0x20 || c == 0x7F) out += '?';
            else if (c < 0x80) out += static_cast<char>(c);
            else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    return out;
}

const char* ClassOf(ItemKind kind) {
    switch (kind) {
    case ItemKind::FileBand:
        return "file-band";
    case ItemKind::MemoryBand:
        return "memory-band";
    case ItemKind::Cluster:
        return "cluster";
    case ItemKind::Marks:
        return "marks";
    case ItemKind::Strip:
        return "strip";
    case ItemKind::None:
        break;
    }
    return "";
}

void Title(const Scene& scene, const TipSource* tips, ItemRef ref, std::ostream& out) {
    if (!tips || ref.kind == ItemKind::None) return;
    const std::string tip = ItemTip(*tips, scene, ref);
    if (!tip.empty()) out << "<title>" << Xml(tip) << "</title>";
}

}  // namespace

void WriteSceneSvg(const Scene& scene, const TipSource* tips, std::ostream& out) {
    const double th = scene.textHeight;
    const double fontSize = std::round(th / 1.25 * 10) / 10;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(scene.width) << "\" height=\""
        << Num(scene.height) << "\" viewBox=\"0 0 " << Num(scene.width) << " " << Num(scene.height)
        << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"" << Num(fontSize)
        << "\">\n"
        // Bands side by side meet at fractions of a pixel: drawn crisp, no hairline shows between them.
        << "<style>rect { shape-rendering: crispEdges; }</style>\n"
        << "<defs>\n"
        << "<pattern id=\"hatch\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\">"
        << "<path d=\"M0,6 L6,0 M-1,1 L1,-1 M5,7 L7,5\" stroke=\"" << Colour(colours::kFaint)
        << "\" stroke-width=\"1\"/></pattern>\n"
        << "<pattern id=\"past-end\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\">"
        << "<path d=\"M0,6 L6,0 M-1,1 L1,-1 M5,7 L7,5\" stroke=\"" << Colour(colours::kPastEnd)
        << "\" stroke-width=\"2\"/></pattern>\n"
        << "</defs>\n"
        << "<rect width=\"" << Num(scene.width) << "\" height=\"" << Num(scene.height) << "\" fill=\"#FFFFFF\"/>\n";
    for (const SceneRect& r : scene.rects) {
        out << "<rect";
        if (r.ref.kind != ItemKind::None)
            out << " class=\"" << ClassOf(r.ref.kind) << "\" data-index=\"" << r.ref.index << "\"";
        out << " x=\"" << Num(r.x) << "\" y=\"" << Num(r.y) << "\" width=\"" << Num(r.w) << "\" height=\"" << Num(r.h)
            << "\" fill=\"" << Colour(r.fill) << "\"";
        if (r.outline) out << " stroke=\"" << Colour(*r.outline) << "\" stroke-width=\"1\"";
        out << ">";
        Title(scene, tips, r.ref, out);
        out << "</rect>\n";
        if (r.pattern != Pattern::None)
            out << "<rect x=\"" << Num(r.x) << "\" y=\"" << Num(r.y) << "\" width=\"" << Num(r.w) << "\" height=\""
                << Num(r.h) << "\" fill=\"url(#" << (r.pattern == Pattern::Hatch ? "hatch" : "past-end")
                << ")\" pointer-events=\"none\"/>\n";
    }
    for (const SceneJoin& j : scene.joins)
        out << "<path class=\"join\" d=\"M" << Num(j.fileLeft) << "," << Num(j.fileY) << " L" << Num(j.fileRight) << ","
            << Num(j.fileY) << " L" << Num(j.memoryRight) << "," << Num(j.memoryY) << " L" << Num(j.memoryLeft) << ","
            << Num(j.memoryY)
            << " Z\" fill=\"#808080\" fill-opacity=\"0.22\" stroke=\"#808080\" stroke-opacity=\"0.5\" "
               "stroke-width=\"0.5\"/>\n";
    for (const SceneLine& l : scene.lines) {
        out << "<line x1=\"" << Num(l.x1) << "\" y1=\"" << Num(l.y1) << "\" x2=\"" << Num(l.x2) << "\" y2=\""
            << Num(l.y2) << "\" stroke=\"" << Colour(l.colour) << "\" stroke-width=\"" << Num(l.width) << "\"";
        if (l.dashed) out << " stroke-dasharray=\"3,2\"";
        out << "/>\n";
    }
    for (const SceneMark& m : scene.marks) {
        const double h = m.size, w = m.size;
        const double tip = m.pointsDown ? m.y + h : m.y, base = m.pointsDown ? m.y : m.y + h;
        out << "<path";
        if (m.ref.kind != ItemKind::None) out << " class=\"marks\" data-index=\"" << m.ref.index << "\"";
        out << " d=\"M" << Num(m.x - w) << "," << Num(base) << " L" << Num(m.x + w) << "," << Num(base) << " L"
            << Num(m.x) << "," << Num(tip) << " Z\" fill=\"" << Colour(m.fill) << "\">";
        Title(scene, tips, m.ref, out);
        out << "</path>\n";
    }
    // A text's y is its top; SVG places the baseline, about four fifths down a line.
    for (const SceneText& t : scene.texts) {
        const char* anchor = t.anchor == Anchor::Middle ? "middle" : t.anchor == Anchor::End ? "end" : "start";
        out << "<text x=\"" << Num(t.x) << "\" y=\"" << Num(t.y + th * 0.78) << "\" text-anchor=\"" << anchor
            << "\" fill=\"" << Colour(t.colour) << "\"";
        if (t.bold) out << " font-weight=\"bold\"";
        out << ">" << Xml(t.text) << "</text>\n";
    }
    out << "</svg>\n";
}

bool WriteLayoutSvg(const Image& image, std::ostream& out) {
    const Layout layout = BuildLayout(image);
    const Entropies entropies = ComputeEntropies(image.bytes(), layout);
    SceneMetrics metrics;
    metrics.width = kSvgWidth;
    metrics.textHeight = kSvgTextHeight;
    metrics.height = NaturalHeight(layout, metrics);
    const ViewState whole{WholeAxis(layout.fileSize), WholeAxis(layout.memoryExtent)};
    const Scene scene = BuildScene(layout, &entropies, whole, metrics);
    const TipSource tips{layout, &entropies, true};
    WriteSceneSvg(scene, &tips, out);
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace korvane::model::layout
