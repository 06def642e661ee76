#include "model/clr/clr_header.h"

#include <algorithm>

#include "model/directory_entry.h"
#include "model/image.h"
#include "model/image_reads.h"

namespace korvane::model::clr {

namespace {

pe::DataDirectory DirectoryAt(const std::uint8_t* p) { return {LoadU32(p), LoadU32(p + 4)}; }

Header DecodeHeader(const std::uint8_t* p) {
    Header h;
    h.cb = LoadU32(p);
    h.majorRuntimeVersion = LoadU16(p + 4);
    h.minorRuntimeVersion = LoadU16(p + 6);
    h.metaData = DirectoryAt(p + 8);
    h.flags = LoadU32(p + 16);
    h.entryPoint = LoadU32(p + 20);
    h.resources = DirectoryAt(p + 24);
    h.strongNameSignature = DirectoryAt(p + 32);
    h.codeManagerTable = DirectoryAt(p + 40);
    h.vTableFixups = DirectoryAt(p + 48);
    h.exportAddressTableJumps = DirectoryAt(p + 56);
    h.managedNativeHeader = DirectoryAt(p + 64);
    return h;
}

void ReadStreams(const std::uint8_t* root, std::uint64_t rootOffset, std::uint64_t at, const Limits& limits,
                 std::uint32_t metadataSize, Metadata& m) {
    const std::uint64_t wanted = std::min<std::uint64_t>(m.streamCount, limits.streams);
    for (std::uint64_t i = 0; i < wanted; ++i) {
        if (at > m.bytes || m.bytes - at < 8) {
            m.streamsEnd = StreamsEnd::PastEnd;
            return;
        }
        Stream s;
        s.headerOffset = rootOffset + at;
        s.offset = LoadU32(root + at);
        s.size = LoadU32(root + at + 4);
        s.inMetadata = std::uint64_t{s.offset} + s.size <= metadataSize;
        const std::uint64_t window = std::min<std::uint64_t>(kStreamNameMax, m.bytes - at - 8);
        const auto* name = reinterpret_cast<const char*>(root + at + 8);
        const std::size_t length = ZeroAt(name, static_cast<std::size_t>(window));
        if (length == window) {
            m.streamsEnd = window < kStreamNameMax ? StreamsEnd::PastEnd : StreamsEnd::NameUnterminated;
            return;
        }
        s.name = {name, length};
        m.streams.push_back(s);
        // The name and its zero byte, padded to four bytes.
        at += 8 + ((length + 1 + 3) & ~std::uint64_t{3});
    }
    if (wanted < m.streamCount) m.streamsEnd = StreamsEnd::Limit;
}

Metadata DecodeMetadata(const model::Image& image, const pe::DataDirectory& dir, const Limits& limits) {
    Metadata m;
    if (dir.virtualAddress == 0) return m;
    const ByteView bytes = image.bytes();
    std::size_t hint = 0;
    const auto at = TranslateLoaded(image, dir.virtualAddress, hint);
    if (!at || *at >= bytes.size()) {
        m.state = MetadataState::Unreadable;
        return m;
    }
    m.offset = *at;
    m.bytes = std::min<std::uint64_t>(dir.size, bytes.size() - *at);
    const std::uint8_t* root = bytes.data() + *at;
    if (m.bytes >= 4) m.signature = LoadU32(root);
    if (m.bytes >= 4 && m.signature != kMetadataSignature) {
        m.state = MetadataState::BadSignature;
        return m;
    }
    m.state = MetadataState::Truncated;
    if (m.bytes < kMetadataFixedSize) return m;
    m.majorVersion = LoadU16(root + 4);
    m.minorVersion = LoadU16(root + 6);
    m.reserved = LoadU32(root + 8);
    m.length = LoadU32(root + 12);
    const std::uint64_t versionRoom = std::min<std::uint64_t>(m.length, m.bytes - kMetadataFixedSize);
    // One byte past the limit tells a version that fits from one that goes on.
    const std::uint64_t looked =
        versionRoom > limits.versionBytes ? std::uint64_t{limits.versionBytes} + 1 : versionRoom;
    const auto* version = reinterpret_cast<const char*>(root + kMetadataFixedSize);
    const std::size_t length = ZeroAt(version, static_cast<std::size_t>(looked));
    m.versionCut = length > limits.versionBytes;
    m.version = {version, m.versionCut ? limits.versionBytes : length};
    // Flags and the stream count follow the Length bytes of the version.
    const std::uint64_t flagsAt = kMetadataFixedSize + std::uint64_t{m.length};
    if (flagsAt > m.bytes || m.bytes - flagsAt < 4) return m;
    m.flags = LoadU16(root + flagsAt);
    m.streamCount = LoadU16(root + flagsAt + 2);
    m.state = MetadataState::Present;
    ReadStreams(root, m.offset, flagsAt + 4, limits, dir.size, m);
    return m;
}

}  // namespace

ClrDirectory DecodeClrHeader(const model::Image& image, const Limits& limits) {
    ClrDirectory c;
    std::size_t hint = 0;
    const LocatedDirectory located = LocateDirectory(image, kDirectoryIndex, kHeaderSize, hint);
    c.state = located.state;
    c.entry = located.entry;
    c.offset = located.offset;
    if (c.state != State::Present) return c;
    c.header = DecodeHeader(located.bytes);
    c.metadata = DecodeMetadata(image, c.header.metaData, limits);
    return c;
}

}  // namespace korvane::model::clr
