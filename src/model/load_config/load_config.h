#pragma once
// The load configuration directory (data directory entry 10) as values:
// IMAGE_LOAD_CONFIG_DIRECTORY32 or 64, as the image's layout says, and of it
// only the fields its own Size field reaches (the structure grew over the
// years: an image carries the fields its linker knew). The loader reads the
// structure's Size, not the directory's: a Size larger than the directory
// entry's is read all the same and said as such; the fields are read as far
// as the file holds them, and a field the file cuts is not shown.
//
// Of the tables the fields point at (virtual addresses; their RVAs are the
// addresses less ImageBase), the safe exception handler table of a 32-bit
// image and the Control Flow Guard tables are read, each entry an RVA
// followed by GuardFlags' stride of metadata bytes, as far as the file holds
// them and at most the limit below.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::load_config {

inline constexpr std::uint32_t kDirectoryIndex = 10;

// Every field of both layouts, in the order of the structure.
enum class Field : std::uint8_t {
    Size,
    TimeDateStamp,
    MajorVersion,
    MinorVersion,
    GlobalFlagsClear,
    GlobalFlagsSet,
    CriticalSectionDefaultTimeout,
    DeCommitFreeBlockThreshold,
    DeCommitTotalFreeThreshold,
    LockPrefixTable,
    MaximumAllocationSize,
    VirtualMemoryThreshold,
    ProcessHeapFlags,  // before ProcessAffinityMask in PE32, after it in PE32+
    ProcessAffinityMask,
    CSDVersion,
    DependentLoadFlags,
    EditList,
    SecurityCookie,
    SEHandlerTable,
    SEHandlerCount,
    GuardCFCheckFunctionPointer,
    GuardCFDispatchFunctionPointer,
    GuardCFFunctionTable,
    GuardCFFunctionCount,
    GuardFlags,
    CodeIntegrityFlags,
    CodeIntegrityCatalog,
    CodeIntegrityCatalogOffset,
    CodeIntegrityReserved,
    GuardAddressTakenIatEntryTable,
    GuardAddressTakenIatEntryCount,
    GuardLongJumpTargetTable,
    GuardLongJumpTargetCount,
    DynamicValueRelocTable,
    CHPEMetadataPointer,
    GuardRFFailureRoutine,
    GuardRFFailureRoutineFunctionPointer,
    DynamicValueRelocTableOffset,
    DynamicValueRelocTableSection,
    Reserved2,
    GuardRFVerifyStackPointerFunctionPointer,
    HotPatchTableOffset,
    Reserved3,
    EnclaveConfigurationPointer,
    VolatileMetadataPointer,
    GuardEHContinuationTable,
    GuardEHContinuationCount,
    GuardXFGCheckFunctionPointer,
    GuardXFGDispatchFunctionPointer,
    GuardXFGTableDispatchFunctionPointer,
    CastGuardOsDeterminedFailureMode,
    GuardMemcpyFunctionPointer,
};
inline constexpr std::size_t kFields = static_cast<std::size_t>(Field::GuardMemcpyFunctionPointer) + 1;

// Where a field lies in each layout: offset and width in bytes.
struct FieldPlace {
    std::uint16_t offset32, size32, offset64, size64;
    bool address;  // a virtual address (ImageBase-relative once ImageBase is taken off)
};
const FieldPlace& PlaceOf(Field field);
// The whole structure as Korvane knows it: 0xC0 bytes in PE32, 0x140 in PE32+.
std::uint32_t KnownSize(pe::Layout layout);

// GuardFlags: the stride of the guard tables' entries lies in its top four bits.
inline constexpr std::uint32_t kGuardStrideShift = 28;

struct LoadConfigLimits {
    // Entries read from each table the fields point at: the largest images
    // have some hundred thousand guarded functions.
    std::size_t tableEntries = std::size_t{1} << 20;
};

enum class State : std::uint8_t {
    Absent,      // no directory entry 10, or its RVA is 0
    Unreadable,  // its RVA does not translate, or its Size field is not in the file
    Present,
};

enum class TableState : std::uint8_t {
    Absent,    // its address or its count is 0, or the fields do not reach them
    Unmapped,  // its address is not in the image
    Present,
    Cut,           // the file ends before the count's entries: those within are read
    LimitReached,  // more entries than the limit: the first ones are read
};

// One of the tables the fields point at.
struct Table {
    TableState state = TableState::Absent;
    std::uint64_t address = 0;  // as stored
    std::uint64_t count = 0;    // as stored
    std::uint32_t stride = 0;   // bytes of metadata after each RVA
    std::vector<std::uint32_t> rvas;
    std::vector<std::uint8_t> metadata;  // the first metadata byte of each entry, where stride > 0
};

struct LoadConfig {
    State state = State::Absent;
    pe::DataDirectory entry;
    pe::Layout layout = pe::Layout::Pe32;
    std::uint64_t fileOffset = 0;
    std::uint32_t size = 0;  // the structure's own Size field
    // Bytes of the structure read: Size, or less where the file ends first.
    std::uint32_t bytesRead = 0;
    bool sizeExceedsDirectory = false;  // Size is larger than the directory entry's size
    bool cutByFile = false;             // the file ends before Size does
    bool sizeBeyondKnown = false;       // Size reaches past every field Korvane knows
    std::array<std::optional<std::uint64_t>, kFields> values{};

    bool has(Field f) const { return values[static_cast<std::size_t>(f)].has_value(); }
    std::uint64_t value(Field f) const { return values[static_cast<std::size_t>(f)].value_or(0); }

    Table seHandlers;            // PE32 only
    Table guardCfFunctions;      // GuardCFFunctionTable
    Table guardIatEntries;       // GuardAddressTakenIatEntryTable
    Table guardLongJumpTargets;  // GuardLongJumpTargetTable
    Table guardEhContinuations;  // GuardEHContinuationTable
};

LoadConfig DecodeLoadConfig(const model::Image& image, const LoadConfigLimits& limits = {});

}  // namespace korvane::model::load_config
