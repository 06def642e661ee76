// The overlay: the bytes past the image's last section, compared whole.

#include <algorithm>

#include "diff/tables.h"

namespace korvane::diff {

std::uint64_t OverlayStart(const model::Image& image) {
    std::uint64_t end = image.nt().optional.sizeOfHeaders;
    for (const pe::SectionHeader& h : image.sections())
        if (h.sizeOfRawData != 0) end = std::max(end, std::uint64_t{h.pointerToRawData} + h.sizeOfRawData);
    return std::min(end, image.bytes().size());
}

void MatchOverlay(Context& ctx) {
    const auto overlay = [](const model::Image& image) {
        const std::uint64_t start = OverlayStart(image);
        return std::span<const std::uint8_t>(image.bytes().data() + start,
                                             static_cast<std::size_t>(image.bytes().size() - start));
    };
    const auto x = overlay(ctx.a), y = overlay(ctx.b);
    const Place px{OverlayStart(ctx.a), x.size()}, py{OverlayStart(ctx.b), y.size()};
    const ClaimId claim = ctx.claimBoth(px, py, ClaimKind::Overlay, "overlay", Noise::Overlay);
    if (x.empty() != y.empty()) {
        const Side side = x.empty() ? kB : kA;
        const std::uint64_t size = (x.empty() ? y : x).size();
        ctx.present(side, "overlay", Value{Context::NumberText(size, 8), size, (x.empty() ? py : px).offset, size},
                    Noise::Overlay);
        return;
    }
    ctx.data("overlay", claim, x, px, y, py, Noise::Overlay);
}

}  // namespace korvane::diff
