#pragma once
// The TLS directory (data directory entry 9): IMAGE_TLS_DIRECTORY32 or 64
// as the image's layout has it, and its callbacks, the code the loader runs
// before the entry point.
//
// Its addresses are VAs. The callback list is the array at
// AddressOfCallBacks, read as the loader maps the image one entry at a
// time, up to its zero entry; a list without one ends where its entries
// leave the file's data, or at Limits::callbacks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/directory_state.h"
#include "pe/headers.h"
#include "pe/sections.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::tls {

struct Limits {
    // Callbacks taken: an image has a few at most.
    std::size_t callbacks = 4096;
};

inline constexpr std::uint32_t kDirectoryIndex = 9;
inline constexpr std::uint32_t kDirectorySize32 = 24;
inline constexpr std::uint32_t kDirectorySize64 = 40;

using State = DirectoryState;

// How the callback list ended.
enum class ListEnd : std::uint8_t {
    NoList,      // AddressOfCallBacks is 0
    Terminator,  // at its zero entry
    NoRva,       // AddressOfCallBacks lies outside the image's 4 GiB above ImageBase
    Unreadable,  // AddressOfCallBacks does not translate to the file
    EndOfData,   // no zero entry before the entries left the file's data
    Limit,       // more than Limits::callbacks
};

struct Callback {
    std::uint64_t va = 0;
    std::optional<std::uint32_t> rva;      // va - ImageBase, when that lies in the image's 4 GiB
    std::optional<std::uint32_t> section;  // the index of the section the RVA falls in
};

struct TlsDirectory {
    State state = State::Absent;
    pe::Layout layout = pe::Layout::Pe32;
    pe::DataDirectory entry;
    std::uint64_t offset = 0;  // of the structure, when it translates
    std::uint64_t startAddressOfRawData = 0;
    std::uint64_t endAddressOfRawData = 0;
    std::uint64_t addressOfIndex = 0;
    std::uint64_t addressOfCallBacks = 0;
    std::uint32_t sizeOfZeroFill = 0;
    std::uint32_t characteristics = 0;
    std::vector<Callback> callbacks;
    ListEnd listEnd = ListEnd::NoList;
};

TlsDirectory DecodeTlsDirectory(const model::Image& image, const Limits& limits = {});

// `va` - `imageBase` when the VA lies at or above the base and less than
// 4 GiB above it.
std::optional<std::uint32_t> VaToRva(std::uint64_t va, std::uint64_t imageBase);
// The first section, in table order, whose VirtualAddress <= rva <
// VirtualAddress + VirtualSize (SizeOfRawData when VirtualSize is 0).
std::optional<std::uint32_t> SectionOf(std::span<const pe::SectionHeader> sections, std::uint32_t rva);

}  // namespace korvane::model::tls
