#pragma once
// The resource directory (data directory 2) as a tree of values: type, then
// name or ID, then language, each leaf with its data entry. Every offset in
// the tree counts from the directory's start; the data entries hold RVAs,
// read as the loader maps the image.
//
// Bounded whatever the bytes say: three levels (deeper entries and entries
// that point back at an ancestor are marked, not followed), at most
// `Limits::entries` entries and `Limits::textBytes` bytes of names in all,
// every read inside the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::resources {

struct Limits {
    // Entries in the whole tree: 65,535 + 65,535 may stand in one directory;
    // no genuine image comes near a million in all.
    std::size_t entries = 1'000'000;
    // Bytes of names (as UTF-8) in the whole tree.
    std::size_t textBytes = std::size_t{16} << 20;
};
inline constexpr Limits kDefaultLimits{};

inline constexpr std::string_view kEntriesLeftOutText = "(more resources not shown: the resource table is too large)";

// The three levels of the tree.
enum class Level : std::uint8_t { Type = 0, Name = 1, Language = 2 };

// What is wrong with an entry, if anything; such an entry has no children
// and no data.
enum class Problem : std::uint8_t {
    None,
    PastEnd,  // its directory, its entries or its data entry do not lie wholly in the file
    Loop,     // it points back at a directory above it (or at its own)
    TooDeep,  // a directory below the language level
};

struct DataEntry {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    std::uint32_t codePage = 0;
    std::uint32_t reserved = 0;
    // Where the data lies, when its RVA translates; `whole` when all `size` bytes lie in the file.
    std::optional<std::uint64_t> fileOffset;
    bool whole = false;
    std::uint64_t entryOffset = 0;  // the 16-byte data entry's own file offset
};

// The fields of one IMAGE_RESOURCE_DIRECTORY.
struct DirectoryHeader {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint16_t numberOfNamedEntries = 0;
    std::uint16_t numberOfIdEntries = 0;
};

struct Entry {
    Level level = Level::Type;
    // A name (UTF-16 in the file, UTF-8 here) or an ID.
    bool named = false;
    std::uint16_t id = 0;
    std::string name;
    bool nameReadable = true;       // false: a named entry whose string is not wholly in the file
    std::uint32_t entryOffset = 0;  // the 8-byte entry's file offset
    Problem problem = Problem::None;
    // A directory's children, contiguous in Tree::entries.
    bool directory = false;
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
    // A directory's own header and its file offset, once it was read.
    std::optional<DirectoryHeader> header;
    std::uint64_t headerOffset = 0;
    // A leaf's data entry.
    std::optional<DataEntry> data;
};

struct Tree {
    bool present = false;  // the directory entry is set and its root lies in the file
    pe::DataDirectory directoryEntry;
    std::uint64_t rootOffset = 0;  // file offset of the root directory
    DirectoryHeader root;
    std::vector<Entry> entries;   // the root's children first, then each level's, children together
    std::uint32_t rootCount = 0;  // the root's children: entries[0, rootCount)
    bool leftOut = false;         // entries or names past the limits were not read

    std::span<const Entry> children(const Entry& e) const {
        return std::span<const Entry>(entries).subspan(e.firstChild, e.childCount);
    }
    std::span<const Entry> types() const { return std::span<const Entry>(entries).subspan(0, rootCount); }
};

Tree DecodeResources(const Image& image, const Limits& limits = kDefaultLimits);

// The well-known type IDs' names (RT_CURSOR = 1 ... RT_MANIFEST = 24), or empty.
std::string_view TypeName(std::uint16_t id);

inline constexpr std::uint16_t kVersionType = 16;
inline constexpr std::uint16_t kManifestType = 24;
inline constexpr std::uint16_t kStringType = 6;
inline constexpr std::uint16_t kIconType = 3;
inline constexpr std::uint16_t kGroupIconType = 14;

// The bytes of a leaf, when they lie wholly in the file.
std::optional<std::span<const std::uint8_t>> LeafBytes(const Image& image, const Entry& leaf);

}  // namespace korvane::model::resources
