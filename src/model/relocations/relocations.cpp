#include "model/relocations/relocations.h"

#include <algorithm>

#include "model/directory_reads.h"
#include "pe/byte_view.h"

namespace korvane::model::relocations {

namespace {

// Counts the `n` slots at `p` by type into `counts`; gives the HIGHADJ
// parameter slots among them, which are not counted by type.
template <typename Count>
std::uint64_t CountTypes(const std::uint8_t* p, std::uint64_t n, Count* counts) {
    std::uint64_t parameters = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned type = p[2 * i + 1] >> 4;
        ++counts[type];
        if (type == kHighAdj && i + 1 < n) {
            ++parameters;
            ++i;
        }
    }
    return parameters;
}

}  // namespace

Relocations DecodeRelocations(const model::Image& image, const RelocationsLimits& limits) {
    Relocations r;
    const auto entry = DirectoryEntry(image, kDirectoryIndex);
    if (!entry) return r;
    r.entry = *entry;
    r.state = State::Present;
    const ByteView bytes = image.bytes();
    LoadedReader reader(image);
    const std::uint64_t size = entry->size;
    std::uint64_t at = 0;
    std::uint64_t entriesLeft = limits.entries;
    for (;;) {
        if (at == size) {
            r.end = End::Complete;
            break;
        }
        if (size - at < kBlockHeaderSize) {
            r.end = End::TrailingBytes;
            break;
        }
        if (r.blocks.size() >= limits.blocks) {
            r.end = End::LimitReached;
            break;
        }
        const auto offset = reader.offset(static_cast<std::uint32_t>(entry->virtualAddress + at));
        const std::uint8_t* header = offset ? bytes.at(*offset, kBlockHeaderSize) : nullptr;
        if (!header) {
            r.end = offset ? End::PastFile : End::Unmapped;
            break;
        }
        Block b;
        b.pageRva = LoadU32(header);
        b.sizeOfBlock = LoadU32(header + 4);
        b.directoryOffset = static_cast<std::uint32_t>(at);
        b.fileOffset = *offset;
        b.oddSize = (b.sizeOfBlock & 1) != 0;
        if (b.sizeOfBlock < kBlockHeaderSize) {
            // Nothing to step over: a walk that went on would stand still.
            b.cut = true;
            r.blocks.push_back(b);
            r.end = End::BlockTooSmall;
            break;
        }
        const std::uint64_t stated = (b.sizeOfBlock - kBlockHeaderSize) / 2;
        const std::uint64_t inDirectory = (std::min<std::uint64_t>(b.sizeOfBlock, size - at) - kBlockHeaderSize) / 2;
        const std::uint64_t inFile = (bytes.size() - *offset - kBlockHeaderSize) / 2;
        const std::uint64_t n = std::min({inDirectory, inFile, entriesLeft});
        b.entryCount = static_cast<std::uint32_t>(n);
        b.cut = n < stated;
        const std::uint8_t* slots = bytes.at(*offset + kBlockHeaderSize, 2 * n);
        r.highAdjParameters += CountTypes(slots, n, r.countsByType.data());
        r.entries += n;
        entriesLeft -= n;
        r.blocks.push_back(b);
        if (n < std::min(inDirectory, inFile)) {
            r.end = End::LimitReached;
            break;
        }
        if (inFile < inDirectory) {
            r.end = End::PastFile;
            break;
        }
        if (b.sizeOfBlock > size - at) {
            r.end = End::PastDirectory;
            break;
        }
        at += b.sizeOfBlock;
    }
    if (r.blocks.empty() && (r.end == End::PastFile || r.end == End::Unmapped)) r.state = State::Unreadable;
    return r;
}

std::vector<Entry> BlockEntries(const model::Image& image, const Block& block) {
    std::vector<Entry> entries;
    const std::uint8_t* p = image.bytes().at(block.fileOffset + kBlockHeaderSize, 2ull * block.entryCount);
    if (!p) return entries;
    entries.reserve(block.entryCount);
    for (std::uint32_t i = 0; i < block.entryCount; ++i) {
        const std::uint16_t slot = LoadU16(p + 2 * std::size_t{i});
        Entry e;
        e.type = static_cast<std::uint8_t>(slot >> 12);
        e.offset = slot & 0x0FFF;
        e.rva = block.pageRva + e.offset;
        if (e.type == kHighAdj && i + 1 < block.entryCount) {
            e.parameter = LoadU16(p + 2 * std::size_t{++i});
            e.hasParameter = true;
        }
        entries.push_back(e);
    }
    return entries;
}

std::array<std::uint32_t, kTypes> BlockTypeCounts(const model::Image& image, const Block& block) {
    std::array<std::uint32_t, kTypes> counts{};
    if (const std::uint8_t* p = image.bytes().at(block.fileOffset + kBlockHeaderSize, 2ull * block.entryCount))
        CountTypes(p, block.entryCount, counts.data());
    return counts;
}

}  // namespace korvane::model::relocations
