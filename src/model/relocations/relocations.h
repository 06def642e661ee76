#pragma once
// The base relocation directory (data directory entry 5) as values: one
// record per block (IMAGE_BASE_RELOCATION: the page RVA and SizeOfBlock,
// then 16-bit entries of a 4-bit type and a 12-bit offset), the entries
// counted by type, and the entries of one block decoded when asked for.
//
// Blocks follow one another from the directory's RVA for its Size bytes,
// each read where the loader maps it. Every block moves the walk on by at
// least 8 bytes or ends it: a SizeOfBlock below 8 (0 included) can not be
// stepped over and ends the walk, said as such; so do a block that runs past
// the directory's end or the file's, and the limits below. The entries are
// not copied: a block says where they lie in the file.

#include <array>
#include <cstdint>
#include <vector>

#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::relocations {

inline constexpr std::uint32_t kDirectoryIndex = 5;
inline constexpr std::uint32_t kBlockHeaderSize = 8;
inline constexpr std::uint32_t kTypes = 16;

// The types the format names (IMAGE_REL_BASED_*); 5, 7, 8 and 9 mean
// different things on different machines (the texts name them by Machine).
enum Type : std::uint8_t {
    kAbsolute = 0,
    kHigh = 1,
    kLow = 2,
    kHighLow = 3,
    kHighAdj = 4,  // takes the slot after it as its parameter
    kDir64 = 10,
};

struct RelocationsLimits {
    // Blocks recorded: a block covers a 4 KiB page, so a million of them is
    // an image of 4 GiB, the most an RVA can reach.
    std::size_t blocks = std::size_t{1} << 20;
    // Entries counted over all blocks: sixteen per page of 4 GiB; this bounds
    // blocks that sections mapping one stretch of the file many times repeat.
    std::uint64_t entries = std::uint64_t{1} << 26;
};

enum class State : std::uint8_t {
    Absent,      // no directory entry 5, or its RVA is 0
    Unreadable,  // its RVA does not translate, or not even the first block's header is in the file
    Present,
};

// How the walk ended.
enum class End : std::uint8_t {
    Complete,       // the blocks fill the directory exactly
    TrailingBytes,  // fewer than 8 bytes of the directory were left after the last block
    BlockTooSmall,  // a SizeOfBlock below 8: the last block records it, with no entries
    PastDirectory,  // the last block's SizeOfBlock runs past the directory's end: its entries are those within
    PastFile,       // the last block's entries, or the next block's header, run past the end of the file
    Unmapped,       // the next block's RVA does not translate
    LimitReached,   // a limit was reached: blocks or entries were left out
};

struct Block {
    std::uint32_t pageRva = 0;          // VirtualAddress
    std::uint32_t sizeOfBlock = 0;      // as stored
    std::uint32_t entryCount = 0;       // the 16-bit slots read: (SizeOfBlock - 8) / 2, or fewer where it is cut
    std::uint32_t directoryOffset = 0;  // where the block starts, from the directory's RVA
    std::uint64_t fileOffset = 0;       // of its header; its entries follow
    bool oddSize = false;               // SizeOfBlock is odd: its last byte belongs to no entry
    bool cut = false;                   // fewer entries read than SizeOfBlock says (the walk's end says why)
};

struct Relocations {
    State state = State::Absent;
    pe::DataDirectory entry;
    std::vector<Block> blocks;
    End end = End::Complete;
    // Over all blocks: slots by type, a HIGHADJ's parameter slot not counted
    // as an entry of its own type but here.
    std::array<std::uint64_t, kTypes> countsByType{};
    std::uint64_t highAdjParameters = 0;
    std::uint64_t entries = 0;  // every slot read, parameters included
};

Relocations DecodeRelocations(const model::Image& image, const RelocationsLimits& limits = {});

// One entry of a block as the loader applies it.
struct Entry {
    std::uint8_t type = 0;
    std::uint16_t offset = 0;     // within the page
    std::uint32_t rva = 0;        // page RVA + offset, wrapping
    std::uint16_t parameter = 0;  // HIGHADJ: the slot after it
    bool hasParameter = false;    // HIGHADJ whose parameter slot is in the block
};

// The entries of `block` of an image decoded from these bytes, in order; a
// HIGHADJ takes the slot after it as its parameter.
std::vector<Entry> BlockEntries(const model::Image& image, const Block& block);
// The same entries counted by type, a HIGHADJ's parameter slot left out.
std::array<std::uint32_t, kTypes> BlockTypeCounts(const model::Image& image, const Block& block);

}  // namespace korvane::model::relocations
