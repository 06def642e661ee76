#pragma once
// The debug directory (data directory entry 6): its IMAGE_DEBUG_DIRECTORY
// entries, and the CodeView record of those that point at one (RSDS, PDB
// 7.0: the PDB's GUID, age and path; NB10, PDB 2.0: its signature, age
// and path).
//
// The directory's entries are read as the loader maps the image, one at a
// time, as far as its Size, the file and the limits go; each entry's data
// is read where PointerToRawData puts it in the file, as debuggers read it
// (through AddressOfRawData only when that pointer is 0), and never past
// SizeOfData or the end of the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/directory_state.h"
#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::debug {

struct Limits {
    // Entries read: a linker writes a handful.
    std::size_t entries = 4096;
    // Bytes of one PDB path: paths of Windows are at most 32,767 characters.
    std::size_t pathBytes = 32768;
};

inline constexpr std::uint32_t kDirectoryIndex = 6;
inline constexpr std::uint32_t kEntrySize = 28;
inline constexpr std::uint32_t kTypeCodeView = 2;
inline constexpr std::uint32_t kRsdsSignature = 0x53445352;  // "RSDS"
inline constexpr std::uint32_t kNb10Signature = 0x3031424E;  // "NB10"
inline constexpr std::uint32_t kRsdsHeaderSize = 24;         // signature, GUID, age
inline constexpr std::uint32_t kNb10HeaderSize = 16;         // signature, offset, signature, age

// Truncated when its RVA translates past the end of the file.
using State = DirectoryState;

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

enum class CodeViewKind : std::uint8_t {
    Rsds,        // PDB 7.0
    Nb10,        // PDB 2.0
    Unknown,     // another signature: only the signature is read
    Short,       // SizeOfData, or the file, holds less than the record's fixed part
    Unreadable,  // its data is not in the file at all
};

struct CodeView {
    CodeViewKind kind = CodeViewKind::Unreadable;
    std::uint32_t signature = 0;      // "RSDS", "NB10" or what the data begins with
    Guid guid;                        // RSDS
    std::uint32_t nb10Offset = 0;     // NB10: the debug information's offset, 0 for a PDB
    std::uint32_t nb10Signature = 0;  // NB10: the PDB's time stamp
    std::uint32_t age = 0;
    // Up to its zero byte, within SizeOfData, the file and Limits::pathBytes.
    std::string_view path;
    bool pathUnterminated = false;  // no zero byte before SizeOfData or the end of the file ends it
    bool pathCut = false;           // it goes on past Limits::pathBytes
};

struct Entry {
    std::uint32_t characteristics = 0;
    std::uint32_t timeDateStamp = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t type = 0;
    std::uint32_t sizeOfData = 0;
    std::uint32_t addressOfRawData = 0;
    std::uint32_t pointerToRawData = 0;
    std::uint64_t offset = 0;  // of the entry itself in the file
    // Where its data lies in the file: PointerToRawData, or AddressOfRawData
    // translated when that is 0; none when neither gives an offset. And
    // whether all SizeOfData bytes of it are in the file.
    std::optional<std::uint64_t> dataOffset;
    bool dataInFile = false;
    std::optional<CodeView> codeView;  // for Type 2
};

struct DebugDirectory {
    State state = State::Absent;
    pe::DataDirectory entry;
    std::uint64_t offset = 0;  // of the first entry, when present
    std::vector<Entry> entries;
    bool leftOut = false;        // more entries than Limits::entries, all in the file
    bool cut = false;            // the entries run past the end of the file (or of the address space)
    bool sizeRemainder = false;  // Size is not a multiple of 28: its last bytes make no entry
};

DebugDirectory DecodeDebugDirectory(const model::Image& image, const Limits& limits = {});

}  // namespace korvane::model::debug
