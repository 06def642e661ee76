#pragma once
// Resource trees and version information built in code, for the tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/pe_builder.h"

namespace korvane::test {

// A name or an ID at one level of the tree.
struct ResKey {
    static ResKey Id(std::uint16_t id) { return {false, id, {}}; }
    static ResKey Name(std::string name) { return {true, 0, std::move(name)}; }
    bool named = false;
    std::uint16_t id = 0;
    std::string name;  // ASCII, written as UTF-16
};

struct ResLeaf {
    ResKey type, name;
    std::uint16_t language = 0x409;
    std::vector<std::uint8_t> data;
    std::uint32_t codePage = 0;
};

struct ResourceLayout {
    std::uint32_t sectionVa = 0, sectionRaw = 0, sectionSize = 0;
    // File offsets of each leaf's data entry and data, in the order given.
    std::vector<std::uint32_t> dataEntryOffsets, dataOffsets;
    // File offsets of the directories: the root, then each type's, then each name's, in tree order.
    std::vector<std::uint32_t> directoryOffsets;
};

// An ".rsrc" section at `virtualAddress` / `pointerToRawData` holding the
// tree of `leaves` (types, names and languages in the order the format
// wants: named entries first, then IDs ascending), pointed at by data directory 2.
ResourceLayout AddResources(PeBuilder& pe, const std::vector<ResLeaf>& leaves, std::uint32_t virtualAddress = 0x8000,
                            std::uint32_t pointerToRawData = 0x4000);

// A resource section laid out by hand, for trees AddResources cannot make:
// directories that share children, or that hold tens of thousands of
// entries. Offsets count from the section's start, as the tree's own do.
class RawResources {
public:
    explicit RawResources(std::uint32_t size) : bytes_(size, 0) {}
    // A directory header at `at` with its counts; its entries follow it.
    RawResources& directory(std::uint32_t at, std::uint16_t named, std::uint16_t ids);
    // Entry `i` of the directory at `dir`: its Name word and its target (a
    // subdirectory with the high bit, else a data entry).
    RawResources& entry(std::uint32_t dir, std::uint32_t i, std::uint32_t name, std::uint32_t target);
    RawResources& dataEntry(std::uint32_t at, std::uint32_t rva, std::uint32_t size);
    // A counted UTF-16 name (IMAGE_RESOURCE_DIR_STRING_U).
    RawResources& name(std::uint32_t at, const std::string& text);
    RawResources& bytes(std::uint32_t at, const std::vector<std::uint8_t>& data);
    // The image: a ".text" section and these bytes as ".rsrc" at
    // `virtualAddress` / `pointerToRawData`, pointed at by data directory 2.
    std::vector<std::uint8_t> image(std::uint32_t virtualAddress = 0x8000,
                                    std::uint32_t pointerToRawData = 0x4000) const;

private:
    std::vector<std::uint8_t> bytes_;
};

// UTF-16LE bytes of ASCII `text`, with a terminating zero unit when asked.
std::vector<std::uint8_t> Utf16(const std::string& text, bool zero = true);

// A VS_VERSIONINFO block with the fixed information (file and product
// version as two 32-bit halves each), string tables and translations.
struct VersionSpec {
    std::uint32_t fileMS = 0x00010002, fileLS = 0x00030004, productMS = 0x00050006, productLS = 0x00070008;
    std::uint32_t signature = 0xFEEF04BD;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> tables;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
};
std::vector<std::uint8_t> VersionInfoBytes(const VersionSpec& spec);

}  // namespace korvane::test
