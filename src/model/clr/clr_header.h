#pragma once
// The .NET CLR header (data directory entry 14): IMAGE_COR20_HEADER, and
// the metadata root it points at with its stream headers (#~, #Strings,
// #US, #GUID, #Blob, ...).
//
// The header and the metadata are read as the loader maps the image. The
// metadata is read as one run of bytes from where its RVA translates, no
// further than its Size and the end of the file: every offset and length
// inside it is checked against that run, and names end at their zero byte
// within the 32 bytes the format allows them.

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

namespace korvane::model::clr {

struct Limits {
    // Bytes of the version string: the format allows 255.
    std::size_t versionBytes = 1024;
    // Stream headers read: an assembly has five, rarely six.
    std::size_t streams = 256;
};

inline constexpr std::uint32_t kDirectoryIndex = 14;
inline constexpr std::uint32_t kHeaderSize = 72;
inline constexpr std::uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
inline constexpr std::uint32_t kMetadataFixedSize = 16;          // up to and with the version's Length
inline constexpr std::uint32_t kStreamNameMax = 32;              // with its zero byte
inline constexpr std::uint32_t kFlagNativeEntryPoint = 0x10;

using State = DirectoryState;

struct Header {
    std::uint32_t cb = 0;
    std::uint16_t majorRuntimeVersion = 0;
    std::uint16_t minorRuntimeVersion = 0;
    pe::DataDirectory metaData;
    std::uint32_t flags = 0;
    // A metadata token (MethodDef or File), or an RVA when flags has NATIVE_ENTRYPOINT.
    std::uint32_t entryPoint = 0;
    pe::DataDirectory resources;
    pe::DataDirectory strongNameSignature;
    pe::DataDirectory codeManagerTable;
    pe::DataDirectory vTableFixups;
    pe::DataDirectory exportAddressTableJumps;
    pe::DataDirectory managedNativeHeader;

    bool nativeEntryPoint() const { return flags & kFlagNativeEntryPoint; }
};

enum class MetadataState : std::uint8_t {
    Absent,        // MetaData's RVA is 0
    Unreadable,    // it does not translate to the file
    BadSignature,  // its first four bytes are not "BSJB" (or not there)
    Truncated,     // the root's fixed fields or its version string run past the metadata
    Present,
};

// How the walk over the stream headers ended.
enum class StreamsEnd : std::uint8_t {
    All,               // every header the root counts
    PastEnd,           // a header runs past the metadata's Size or the end of the file
    NameUnterminated,  // a name has no zero byte within its 32 bytes
    Limit,             // more than Limits::streams
};

struct Stream {
    std::uint64_t headerOffset = 0;  // of the stream header in the file
    std::uint32_t offset = 0;        // from the metadata root
    std::uint32_t size = 0;
    std::string_view name;
    bool inMetadata = false;  // offset + size within the metadata's Size
};

struct Metadata {
    MetadataState state = MetadataState::Absent;
    std::uint64_t offset = 0;  // of the root in the file
    std::uint64_t bytes = 0;   // of the metadata in the file: its Size, as far as the file goes
    std::uint32_t signature = 0;
    std::uint16_t majorVersion = 0;
    std::uint16_t minorVersion = 0;
    std::uint32_t reserved = 0;
    std::uint32_t length = 0;  // bytes given to the version string
    std::string_view version;  // up to its zero byte
    bool versionCut = false;   // it goes on past Limits::versionBytes
    std::uint16_t flags = 0;
    std::uint16_t streamCount = 0;
    std::vector<Stream> streams;
    StreamsEnd streamsEnd = StreamsEnd::All;
};

struct ClrDirectory {
    State state = State::Absent;
    pe::DataDirectory entry;
    std::uint64_t offset = 0;  // of the header, when it translates
    Header header;
    Metadata metadata;
};

ClrDirectory DecodeClrHeader(const model::Image& image, const Limits& limits = {});

}  // namespace korvane::model::clr
