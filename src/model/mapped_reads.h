#pragma once
// RVAs of the directories beyond the imports and exports, translated as the
// loader maps the image and no further.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/image.h"

namespace korvane::model {

// `rva` as Image::loaderRvaToOffset translates it, but none when the
// section that the table's rule picks begins above the RVA. That rule tests
// only where a section's raw data end, so an RVA in the part of a section
// that has no raw data (a debug-only image has none at all) would otherwise
// land in the next section's bytes, or wrap round into the headers: the
// loader maps zeros there, and the file holds none of them.
inline std::optional<std::uint64_t> TranslateMapped(const Image& image, std::uint32_t rva, std::size_t& hint) {
    std::uint32_t offset = 0;
    if (!image.loaderRvaToOffset(rva, hint, offset)) return std::nullopt;
    // In the headers (or a section mapped at its own offset): the same bytes either way.
    if (offset == rva && rva < image.nt().optional.sizeOfHeaders) return std::uint64_t{offset};
    const auto sections = image.sections();
    if (hint >= sections.size() || sections[hint].virtualAddress > rva) return std::nullopt;
    return std::uint64_t{offset};
}

}  // namespace korvane::model
