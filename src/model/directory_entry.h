#pragma once
// A data directory entry as the loader finds it, and where its structure
// lies in the file.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/directory_state.h"
#include "model/image.h"
#include "model/image_reads.h"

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

struct LocatedDirectory {
    DirectoryState state = DirectoryState::Absent;
    pe::DataDirectory entry;
    std::uint64_t offset = 0;             // where its RVA translates, unless Absent or Unreadable
    const std::uint8_t* bytes = nullptr;  // its first `size` bytes, when Present
};

// Entry `index` translated as the loader maps the image, with the `size`
// bytes of its structure (whatever the entry's Size says: the loader reads
// the structure so).
inline LocatedDirectory LocateDirectory(const Image& image, std::uint32_t index, std::uint32_t size,
                                        std::size_t& hint) {
    LocatedDirectory d;
    const auto entry = DirectoryEntry(image, index);
    if (!entry) return d;
    d.entry = *entry;
    const auto at = TranslateLoaded(image, entry->virtualAddress, hint);
    if (!at) {
        d.state = DirectoryState::Unreadable;
        return d;
    }
    d.offset = *at;
    d.bytes = image.bytes().at(*at, size);
    d.state = d.bytes ? DirectoryState::Present : DirectoryState::Truncated;
    return d;
}

}  // namespace korvane::model
