#pragma once
// A data directory entry as the loader finds it.

#include <cstdint>
#include <optional>

#include "model/image.h"

namespace korvane::model {

// Entry `index` of the data directory; none when NumberOfRvaAndSizes says
// the image has no such entry (the loader obeys that count) or its RVA is 0.
inline std::optional<pe::DataDirectory> DirectoryEntry(const Image& image, std::uint32_t index) {
    if (!image.valid() || index >= pe::kDataDirectoryEntries || image.nt().optional.numberOfRvaAndSizes <= index)
        return std::nullopt;
    const pe::DataDirectory& d = image.nt().dataDirectories[index];
    if (d.virtualAddress == 0) return std::nullopt;
    return d;
}

}  // namespace korvane::model
