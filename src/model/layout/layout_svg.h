#pragma once
// The layout picture as SVG text, written from the scene's shapes (our own
// drawing, so no library is needed for it): every band carries its tooltip
// as a <title>, which a browser shows on hover. korvane-dump's --picture
// writes it.

#include <ostream>

#include "model/layout/layout_scene.h"
#include "model/layout/layout_texts.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::layout {

// The picture's size when nobody chooses one.
inline constexpr double kSvgWidth = 1200;
inline constexpr double kSvgTextHeight = 14;

// `scene` as one SVG document; `tips` gives each shape's tooltip.
void WriteSceneSvg(const Scene& scene, const TipSource* tips, std::ostream& out);

// The whole image, entropies counted, at kSvgWidth and its natural height.
// False when `out` failed.
bool WriteLayoutSvg(const Image& image, std::ostream& out);

}  // namespace korvane::model::layout
