#pragma once
// The exception directory (data directory entry 3) of an x64 or ARM64 image
// as values: how many RUNTIME_FUNCTION entries it holds, its first and last
// entries, and whether the table is as the unwinder needs it (sorted by
// BeginAddress, each entry sound). Entries are read where they lie, one at a
// time, as the loader maps the image; none is kept but the first and last.
//
// x64 (Machine 0x8664): 12 bytes, BeginAddress, EndAddress, UnwindInfoAddress.
// ARM64 (Machine 0xAA64): 8 bytes, BeginAddress and UnwindData, whose low two
// bits say whether it is the RVA of .xdata (0) or packed unwind data (1, 2).
// Other machines' tables have other shapes and are not read.

#include <cstdint>
#include <optional>

#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::exceptions {

inline constexpr std::uint32_t kDirectoryIndex = 3;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;

struct ExceptionsLimits {
    // Entries read to judge the table: 16 Mi entries are 192 MiB of x64
    // table, some hundred times the largest real one.
    std::uint64_t entries = std::uint64_t{1} << 24;
};

enum class State : std::uint8_t {
    Absent,       // no directory entry 3, or its RVA is 0
    Unsupported,  // a machine whose table this does not read
    Unreadable,   // its RVA does not translate, or not even the first entry is in the file
    Present,
};

enum class Format : std::uint8_t { X64, Arm64 };

inline constexpr std::uint32_t EntrySize(Format f) { return f == Format::X64 ? 12 : 8; }

struct RuntimeFunction {
    std::uint32_t beginAddress = 0;
    std::uint32_t endAddress = 0;  // x64 only
    std::uint32_t unwindData = 0;  // x64: UnwindInfoAddress; ARM64: UnwindData
};

// ARM64's UnwindData: Flag (bits 0-1) and, where it is packed, FunctionLength
// (bits 2-12, in 4-byte units).
inline constexpr std::uint32_t Arm64Flag(std::uint32_t unwindData) { return unwindData & 3; }
inline constexpr std::uint32_t Arm64FunctionLength(std::uint32_t unwindData) { return ((unwindData >> 2) & 0x7FF) * 4; }

struct Exceptions {
    State state = State::Absent;
    Format format = Format::X64;
    std::uint16_t machine = 0;
    pe::DataDirectory entry;
    // Entries the directory's size holds (Size / entry size), and the bytes
    // past the last whole one (not a multiple: malformed).
    std::uint32_t count = 0;
    std::uint32_t remainder = 0;
    // Entries read: all of count, unless the file ends (cut) or the limit comes first.
    std::uint64_t read = 0;
    bool cut = false;
    bool leftOut = false;
    std::optional<RuntimeFunction> first, last;  // of the entries read
    // Sorted: each BeginAddress above the one before it (and, in x64, not
    // below the EndAddress before it). Else the first index that breaks it.
    bool sorted = true;
    std::uint64_t firstUnsorted = 0;
    // Entries that cannot be sound: x64 EndAddress not above BeginAddress;
    // ARM64 the reserved flag 3. And the first of them.
    std::uint64_t malformedEntries = 0;
    std::uint64_t firstMalformed = 0;
};

Exceptions DecodeExceptions(const model::Image& image, const ExceptionsLimits& limits = {});

// Entry `index` of the table `table` was decoded from, on the same image;
// none past what the file holds.
std::optional<RuntimeFunction> ReadRuntimeFunction(const model::Image& image, const Exceptions& table,
                                                   std::uint64_t index);

}  // namespace korvane::model::exceptions
