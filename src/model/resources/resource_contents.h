#pragma once
// What some resources hold, decoded from a leaf's bytes: the manifest's
// text and its execution level and dependencies, a string table block's
// strings, and an icon group's entries joined with their images.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/resources/resources.h"

namespace korvane::model::resources {

enum class TextEncoding : std::uint8_t { Utf8, Utf16Le, Utf16Be };

struct Manifest {
    std::string text;  // as UTF-8
    TextEncoding encoding = TextEncoding::Utf8;
    bool cut = false;                     // longer than the limit: `text` holds its start
    std::string requestedExecutionLevel;  // empty when the manifest names none
    std::string uiAccess;
    struct Dependency {
        std::string name, version, type, processorArchitecture, publicKeyToken;
    };
    std::vector<Dependency> dependencies;
};
inline constexpr std::size_t kManifestTextLimit = std::size_t{1} << 20;
// UTF-8 unless it starts with a UTF-16 byte order mark; a UTF-8 one is dropped.
Manifest DecodeManifest(std::span<const std::uint8_t> bytes, std::size_t limit = kManifestTextLimit);

// One RT_STRING block: sixteen counted UTF-16 strings; the block named N
// holds the strings of IDs (N - 1) * 16 to (N - 1) * 16 + 15. Empty ones are left out.
struct StringResource {
    std::uint32_t id = 0;
    std::string text;
};
struct StringBlock {
    std::vector<StringResource> strings;
    bool cut = false;  // the block ends before its sixteenth string
};
StringBlock DecodeStringBlock(std::uint16_t blockId, std::span<const std::uint8_t> bytes);

// One GRPICONDIR entry, and the RT_ICON image it names.
struct IconImage {
    std::uint8_t width = 0, height = 0;  // 0 means 256
    std::uint8_t colorCount = 0;
    std::uint16_t planes = 0, bitCount = 0;
    std::uint32_t bytesInRes = 0;
    std::uint16_t id = 0;  // the RT_ICON resource's ID
    // The image: found, and its form (PNG or a DIB) and its own sizes.
    bool found = false;
    bool png = false;
    std::uint32_t imageWidth = 0, imageHeight = 0, imageBitCount = 0;
    std::span<const std::uint8_t> bytes;  // the RT_ICON leaf's bytes, when found
};
struct IconGroup {
    std::vector<IconImage> images;
    bool cut = false;  // the group says more entries than it holds
};
// The group's entries, each joined with the first RT_ICON leaf of its ID in `tree`.
IconGroup DecodeIconGroup(const Image& image, const Tree& tree, std::span<const std::uint8_t> group);

// The whole .ico file of a group, for a picture to be made of it; empty
// when none of its images was found.
std::vector<std::uint8_t> IconFile(const IconGroup& group);

}  // namespace korvane::model::resources
