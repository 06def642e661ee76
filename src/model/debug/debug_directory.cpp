#include "model/debug/debug_directory.h"

#include <algorithm>

#include "model/directory_entry.h"
#include "model/image.h"
#include "model/image_reads.h"

namespace korvane::model::debug {

namespace {

Entry DecodeEntry(const std::uint8_t* p, std::uint64_t offset) {
    Entry e;
    e.characteristics = LoadU32(p);
    e.timeDateStamp = LoadU32(p + 4);
    e.majorVersion = LoadU16(p + 8);
    e.minorVersion = LoadU16(p + 10);
    e.type = LoadU32(p + 12);
    e.sizeOfData = LoadU32(p + 16);
    e.addressOfRawData = LoadU32(p + 20);
    e.pointerToRawData = LoadU32(p + 24);
    e.offset = offset;
    return e;
}

// The path after a record's fixed part: `avail` bytes of the data are in
// the file, and the path is looked at no further than the limit.
void ReadPath(const ByteView& bytes, std::uint64_t at, std::uint64_t avail, const Limits& limits, CodeView& cv) {
    // One byte past the limit tells a path that fits from one that goes on.
    const std::uint64_t room = avail > limits.pathBytes ? std::uint64_t{limits.pathBytes} + 1 : avail;
    const auto* p = reinterpret_cast<const char*>(bytes.data() + at);
    const std::size_t length = ZeroAt(p, static_cast<std::size_t>(room));
    cv.pathCut = length > limits.pathBytes;
    cv.pathUnterminated = !cv.pathCut && length == avail;
    cv.path = {p, cv.pathCut ? limits.pathBytes : length};
}

CodeView DecodeCodeView(const ByteView& bytes, const Entry& e, const Limits& limits) {
    CodeView cv;
    if (!e.dataOffset || *e.dataOffset >= bytes.size()) return cv;
    const std::uint64_t at = *e.dataOffset;
    // The record's bytes: SizeOfData, as far as the file holds them.
    const std::uint64_t avail = std::min<std::uint64_t>(e.sizeOfData, bytes.size() - at);
    cv.kind = CodeViewKind::Short;
    if (avail < 4) return cv;
    const std::uint8_t* p = bytes.data() + at;
    cv.signature = LoadU32(p);
    if (cv.signature == kRsdsSignature) {
        if (avail < kRsdsHeaderSize) return cv;
        cv.kind = CodeViewKind::Rsds;
        cv.guid.data1 = LoadU32(p + 4);
        cv.guid.data2 = LoadU16(p + 8);
        cv.guid.data3 = LoadU16(p + 10);
        std::copy(p + 12, p + 20, cv.guid.data4.begin());
        cv.age = LoadU32(p + 20);
        ReadPath(bytes, at + kRsdsHeaderSize, avail - kRsdsHeaderSize, limits, cv);
    } else if (cv.signature == kNb10Signature) {
        if (avail < kNb10HeaderSize) return cv;
        cv.kind = CodeViewKind::Nb10;
        cv.nb10Offset = LoadU32(p + 4);
        cv.nb10Signature = LoadU32(p + 8);
        cv.age = LoadU32(p + 12);
        ReadPath(bytes, at + kNb10HeaderSize, avail - kNb10HeaderSize, limits, cv);
    } else {
        cv.kind = CodeViewKind::Unknown;
    }
    return cv;
}

}  // namespace

DebugDirectory DecodeDebugDirectory(const model::Image& image, const Limits& limits) {
    DebugDirectory d;
    std::size_t hint = 0;
    const LocatedDirectory located = LocateDirectory(image, kDirectoryIndex, 0, hint);
    d.state = located.state;
    d.entry = located.entry;
    d.offset = located.offset;
    if (d.state != State::Present) return d;
    const ByteView bytes = image.bytes();
    d.sizeRemainder = d.entry.size % kEntrySize != 0;
    const std::uint64_t count = d.entry.size / kEntrySize;
    const std::uint64_t wanted = std::min<std::uint64_t>(count, limits.entries);
    // Each entry is translated on its own: the table may cross from one
    // section's raw data to another's, as the loader would see it.
    for (std::uint64_t i = 0; i < wanted; ++i) {
        const std::uint64_t rva = std::uint64_t{d.entry.virtualAddress} + i * kEntrySize;
        const auto at =
            rva <= 0xFFFFFFFF ? TranslateLoaded(image, static_cast<std::uint32_t>(rva), hint) : std::nullopt;
        const std::uint8_t* p = at ? bytes.at(*at, kEntrySize) : nullptr;
        if (!p) {
            d.cut = true;
            break;
        }
        Entry e = DecodeEntry(p, *at);
        if (e.pointerToRawData != 0) e.dataOffset = e.pointerToRawData;
        else if (e.addressOfRawData != 0) e.dataOffset = TranslateLoaded(image, e.addressOfRawData, hint);
        e.dataInFile = e.dataOffset && bytes.contains(*e.dataOffset, e.sizeOfData);
        if (e.type == kTypeCodeView) e.codeView = DecodeCodeView(bytes, e, limits);
        d.entries.push_back(e);
    }
    // Left out only where the limit, not the file, ended the table.
    d.leftOut = !d.cut && wanted < count;
    return d;
}

}  // namespace korvane::model::debug
