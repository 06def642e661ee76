#pragma once
// The layout picture's words: a band's label, a data directory's letter,
// an entropy's text and each item's tooltip, the same in the viewer and
// in the SVG korvane-dump writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/layout/layout_scene.h"

namespace korvane::model::layout {

// "00001000", or sixteen digits past 32 bits.
std::string HexOf(std::uint64_t value);
// "6.413 bits per byte".
std::string EntropyText(double bitsPerByte);

// What a band is called in the picture: a section's name, "Headers",
// "Overlay", "Certificate"; a gap has none.
std::string_view BandName(const Layout& layout, const FileBand& band);
std::string_view BandName(const Layout& layout, const MemoryBand& band);
// A data directory's letters in its mark ("I" for imports, "EP" is the entry point's).
std::string_view DirectoryLetter(std::uint32_t index);

struct TipSource {
    const Layout& layout;
    const Entropies* entropies;  // none, or what is counted so far
    bool complete;               // the entropies are all counted
};

// The tooltip of a shape of `scene`: its name, where it lies (offsets and
// sizes) and its entropy, one item a line; empty for none.
std::string ItemTip(const TipSource& source, const Scene& scene, ItemRef ref);

}  // namespace korvane::model::layout
