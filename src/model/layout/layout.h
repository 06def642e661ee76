#pragma once
// Where an image's parts lie, as values: bands along the file (the headers,
// each section's raw data, the gaps between them, the certificate table,
// the overlay) and along the image in memory (the headers and each
// section's virtual range), the joins between a section's two bands, the
// data directories and the entry point. Built from the model alone; the
// layout page, its picture and korvane-dump read it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane::model {
class Image;
}

namespace korvane::model::layout {

inline constexpr std::uint32_t kNoBand = 0xFFFFFFFF;
// Overlapping bands are put in rows of their own, at most this many; any
// more overlap goes into the last row.
inline constexpr std::uint8_t kMaxLanes = 4;
inline constexpr std::uint32_t kCertificateDirectory = 4;

enum class FileBandKind : std::uint8_t { Headers, Section, Gap, Certificate, Overlay };

struct FileBand {
    FileBandKind kind = FileBandKind::Gap;
    std::uint32_t section = 0;       // a Section band's index in the section table
    std::uint64_t offset = 0;        // where it starts, as declared (may lie past the end)
    std::uint64_t size = 0;          // how many of its bytes lie in the file
    std::uint64_t declaredSize = 0;  // as its header says (SizeOfRawData, SizeOfHeaders, the entry's size)
    bool pastEnd = false;            // the declared range runs past the end of the file
    std::uint8_t lane = 0;           // its row among overlapping bands, 0 for the first
    std::uint64_t end() const { return offset + size; }
};

enum class MemoryBandKind : std::uint8_t { Headers, Section };

struct MemoryBand {
    MemoryBandKind kind = MemoryBandKind::Section;
    std::uint32_t section = 0;
    std::uint64_t rva = 0;
    // VirtualSize, or SizeOfRawData where VirtualSize is 0, as the loader maps it.
    std::uint64_t size = 0;
    std::uint32_t virtualSize = 0;  // as its header says
    bool noRawData = false;         // nothing of it lies in the file (a .bss)
    std::uint8_t lane = 0;
    std::uint64_t end() const { return rva + size; }
};

// A band on the file joined to the one it becomes in memory.
struct Join {
    std::uint32_t fileBand = 0;
    std::uint32_t memoryBand = 0;
};

struct DirectoryMark {
    std::uint32_t index = 0;  // in the data directory table
    std::uint32_t rva = 0;    // the certificate table's is a file offset, and is not mapped
    std::uint32_t size = 0;
    std::optional<std::uint64_t> fileOffset;  // where it lies in the file, when it does
    bool mapped = true;                       // false for the certificate table
};

struct EntryPoint {
    std::uint32_t rva = 0;
    std::optional<std::uint64_t> fileOffset;
};

struct Layout {
    std::uint64_t fileSize = 0;
    std::uint32_t sizeOfImage = 0;
    // The memory axis' length: SizeOfImage, or further where the headers or a section reach further.
    std::uint64_t memoryExtent = 0;
    std::uint32_t sectionCount = 0;
    std::vector<std::string> sectionNames;  // their bytes up to the first zero, at most 8
    // In file order (by offset, then table order); a band past the end of
    // the file keeps its declared offset and has no bytes.
    std::vector<FileBand> fileBands;
    std::vector<MemoryBand> memoryBands;  // by RVA, then table order
    std::vector<Join> joins;
    // Per section: its band on each axis, or kNoBand.
    std::vector<std::uint32_t> sectionFileBand, sectionMemoryBand;
    std::vector<DirectoryMark> directories;  // the entries the table sets, in table order
    std::optional<EntryPoint> entryPoint;
    // Where the last raw data (headers, sections) ends: the overlay starts there.
    std::uint64_t rawEnd = 0;
    std::uint64_t overlaySize = 0;  // bytes past rawEnd, less a certificate table there
    std::uint8_t fileLanes = 1, memoryLanes = 1;
    bool empty() const { return fileSize == 0; }
};

// The layout of a valid image; an empty one for no image.
Layout BuildLayout(const Image& image);

}  // namespace korvane::model::layout
