#include "model/layout/layout_texts.h"

#include <array>
#include <cstdio>

#include "pe/headers.h"
#include "pe/number_text.h"

namespace korvane::model::layout {

namespace {

constexpr std::array<std::string_view, 16> kLetters = {"E", "I", "R", "X",  "C",   "B",  "D",   "A",
                                                       "G", "T", "L", "BI", "IAT", "DI", "CLR", "?"};

// "00000400-000007FF, 00000400 bytes", or where there are none, "no bytes".
std::string RangeText(std::uint64_t from, std::uint64_t size) {
    if (size == 0) return HexOf(from) + ", no bytes";
    return HexOf(from) + "-" + HexOf(from + size - 1) + ", " + HexOf(size) + " bytes";
}

std::string SectionTitle(const Layout& layout, std::uint32_t section) {
    const std::string& name = section < layout.sectionNames.size() ? layout.sectionNames[section] : std::string();
    return (name.empty() ? std::string("(no name)") : name) + " (section " + std::to_string(section + 1) + " of " +
           std::to_string(layout.sectionCount) + ")";
}

std::string EntropyLine(const TipSource& s, std::uint32_t fileBand) {
    if (s.entropies && fileBand < s.entropies->bands.size() && s.entropies->bands[fileBand])
        return "Entropy: " + EntropyText(*s.entropies->bands[fileBand]);
    if (!s.complete) return "Entropy: being counted";
    if (s.entropies && s.entropies->bandsLeftOut) return "Entropy: not counted (too many bands overlap here)";
    return {};
}

void AddLine(std::string& out, const std::string& line) {
    if (line.empty()) return;
    if (!out.empty()) out += "\n";
    out += line;
}

std::string MemoryLine(const MemoryBand& m) {
    std::string out = "Memory: RVA " + RangeText(m.rva, m.size);
    if (m.kind == MemoryBandKind::Section && m.virtualSize == 0 && m.size != 0) out += " (VirtualSize 0: its raw size)";
    return out;
}

std::string FileBandTip(const TipSource& s, std::uint32_t index) {
    const Layout& l = s.layout;
    const FileBand& b = l.fileBands[index];
    std::string out;
    switch (b.kind) {
    case FileBandKind::Headers:
        out = "Headers (SizeOfHeaders " + HexOf(b.declaredSize) + ")";
        break;
    case FileBandKind::Section:
        out = SectionTitle(l, b.section);
        break;
    case FileBandKind::Gap:
        out = "Gap: bytes no header or section holds";
        break;
    case FileBandKind::Certificate:
        out = "Certificate table (its entry holds a file offset; it is not mapped)";
        break;
    case FileBandKind::Overlay:
        out = "Overlay: after the last raw data, " + HexOf(l.overlaySize) + " bytes in all";
        break;
    }
    AddLine(out, "File: " + RangeText(b.offset, b.pastEnd ? b.declaredSize : b.size));
    if (b.pastEnd)
        AddLine(out, "Runs past the end of the file: " + HexOf(b.size) + " of its " + HexOf(b.declaredSize) +
                         " bytes lie in it");
    if (b.kind == FileBandKind::Section && b.section < l.sectionMemoryBand.size()) {
        const std::uint32_t m = l.sectionMemoryBand[b.section];
        if (m < l.memoryBands.size()) AddLine(out, MemoryLine(l.memoryBands[m]));
    }
    AddLine(out, EntropyLine(s, index));
    if (b.kind == FileBandKind::Overlay && s.entropies && s.entropies->overlay && l.overlaySize != b.size)
        AddLine(out, "The whole overlay: " + EntropyText(*s.entropies->overlay));
    return out;
}

std::string MemoryBandTip(const TipSource& s, std::uint32_t index) {
    const Layout& l = s.layout;
    const MemoryBand& m = l.memoryBands[index];
    if (m.kind == MemoryBandKind::Headers) return "Headers\n" + MemoryLine(m);
    std::string out = SectionTitle(l, m.section);
    AddLine(out, MemoryLine(m));
    const std::uint32_t f = m.section < l.sectionFileBand.size() ? l.sectionFileBand[m.section] : kNoBand;
    if (f == kNoBand) {
        AddLine(out, "No raw data in the file (SizeOfRawData 0)");
        return out;
    }
    const FileBand& b = l.fileBands[f];
    AddLine(out, "File: " + RangeText(b.offset, b.declaredSize));
    if (b.size == 0) AddLine(out, "No raw data in the file: it lies past the end");
    else if (b.pastEnd) AddLine(out, "Runs past the end of the file: " + HexOf(b.size) + " bytes lie in it");
    AddLine(out, EntropyLine(s, f));
    return out;
}

std::string ClusterTip(const TipSource& s, const Cluster& c) {
    const Layout& l = s.layout;
    std::string out = std::to_string(c.count) + " bands merged here";
    if (c.sections == c.count) {
        const auto section = [&](std::uint32_t band) {
            return c.memory ? l.memoryBands[band].section : l.fileBands[band].section;
        };
        const auto name = [&](std::uint32_t band) {
            const std::uint32_t i = section(band);
            return i < l.sectionNames.size() ? l.sectionNames[i] : std::string();
        };
        out = std::to_string(c.count) + " sections merged here: " + name(c.first) + " ... " + name(c.last);
    }
    AddLine(out, std::string(c.memory ? "Memory: RVA " : "File: ") + RangeText(c.from, c.to - c.from));
    AddLine(out, "Too narrow to tell apart: zoom in (wheel) or click");
    return out;
}

std::string DirectoryLine(const Layout& l, const DirectoryMark& d) {
    std::string out = std::string(pe::kDataDirectoryNames[d.index].title) + ": ";
    if (!d.mapped) return out + "file offset " + HexOf(d.rva) + ", " + HexOf(d.size) + " bytes (not mapped)";
    out += "RVA " + HexOf(d.rva) + ", " + HexOf(d.size) + " bytes, ";
    if (!d.fileOffset) return out + "not in the file";
    out += "file offset " + HexOf(*d.fileOffset);
    if (*d.fileOffset >= l.fileSize) out += " (past the end of the file)";
    return out;
}

std::string MarksTip(const TipSource& s, const MarkGroup& g) {
    const Layout& l = s.layout;
    std::string out;
    if (g.entryPoint && l.entryPoint) {
        std::string line = "Entry point: RVA " + HexOf(l.entryPoint->rva) + ", ";
        line += l.entryPoint->fileOffset ? "file offset " + HexOf(*l.entryPoint->fileOffset) : "not in the file";
        AddLine(out, line);
    }
    for (std::uint32_t i : g.directories)
        if (i < l.directories.size()) AddLine(out, DirectoryLine(l, l.directories[i]));
    return out;
}

std::string StripTip(const TipSource& s, const StripRun& run) {
    if (!s.entropies || run.last >= s.entropies->strip.size()) return {};
    const StripPoint& first = s.entropies->strip[run.first];
    const StripPoint& last = s.entropies->strip[run.last];
    std::string out = "Entropy along the file at " + RangeText(first.offset, last.offset + last.size - first.offset);
    AddLine(out, "Mean " + EntropyText(run.mean) + ", highest " + EntropyText(run.max) + " (windows of " +
                     std::to_string(s.entropies->window) + " bytes)");
    return out;
}

}  // namespace

std::string HexOf(std::uint64_t value) {
    return value > 0xFFFFFFFFu ? Hex16(value) : Hex8(static_cast<std::uint32_t>(value));
}

std::string EntropyText(double bitsPerByte) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f bits per byte", bitsPerByte);
    return buffer;
}

std::string_view BandName(const Layout& layout, const FileBand& band) {
    switch (band.kind) {
    case FileBandKind::Headers:
        return "Headers";
    case FileBandKind::Section:
        return band.section < layout.sectionNames.size() ? std::string_view(layout.sectionNames[band.section])
                                                         : std::string_view();
    case FileBandKind::Gap:
        return {};
    case FileBandKind::Certificate:
        return "Certificate";
    case FileBandKind::Overlay:
        return "Overlay";
    }
    return {};
}

std::string_view BandName(const Layout& layout, const MemoryBand& band) {
    if (band.kind == MemoryBandKind::Headers) return "Headers";
    return band.section < layout.sectionNames.size() ? std::string_view(layout.sectionNames[band.section])
                                                     : std::string_view();
}

std::string_view DirectoryLetter(std::uint32_t index) { return index < kLetters.size() ? kLetters[index] : "?"; }

std::string ItemTip(const TipSource& source, const Scene& scene, ItemRef ref) {
    const Layout& l = source.layout;
    switch (ref.kind) {
    case ItemKind::FileBand:
        return ref.index < l.fileBands.size() ? FileBandTip(source, ref.index) : std::string();
    case ItemKind::MemoryBand:
        return ref.index < l.memoryBands.size() ? MemoryBandTip(source, ref.index) : std::string();
    case ItemKind::Cluster:
        return ref.index < scene.clusters.size() ? ClusterTip(source, scene.clusters[ref.index]) : std::string();
    case ItemKind::Marks:
        return ref.index < scene.markGroups.size() ? MarksTip(source, scene.markGroups[ref.index]) : std::string();
    case ItemKind::Strip:
        return ref.index < scene.stripRuns.size() ? StripTip(source, scene.stripRuns[ref.index]) : std::string();
    case ItemKind::None:
        break;
    }
    return {};
}

}  // namespace korvane::model::layout
