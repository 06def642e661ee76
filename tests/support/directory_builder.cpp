#include "support/directory_builder.h"

#include "model/rich/rich_header.h"

namespace korvane::test {

std::uint64_t PutLinkedRichHeader(PeBuilder& pe, std::uint64_t at, const std::vector<RichEntrySpec>& entries) {
    std::vector<std::uint8_t> before = pe.build();
    before.resize(static_cast<std::size_t>(at));
    std::vector<model::rich::Entry> values;
    for (const RichEntrySpec& e : entries) values.push_back({e.productId, e.build, e.count});
    return PutRichHeader(pe, at, entries, model::rich::RichChecksum(before, values));
}

void PutDebugEntry(PeBuilder& pe, std::uint32_t at, std::uint32_t type, std::uint32_t size, std::uint32_t rva,
                   std::uint32_t pointer) {
    pe.put32(at + 4, 0x62EE1AE2).put32(at + 12, type).put32(at + 16, size).put32(at + 20, rva).put32(at + 24, pointer);
}

std::uint32_t PutRsds(PeBuilder& pe, std::uint32_t at, const std::string& path) {
    pe.putString(at, "RSDS", false);
    pe.putBytes(at + 4, {0x3F, 0xE5, 0x9A, 0x8C, 0x6B, 0x46, 0xB4, 0x4E, 0x9D, 0x1B, 0x1B, 0x54, 0x73, 0xB1, 0xD0, 0xC6});
    pe.put32(at + 20, 1).putString(at + 24, path);
    return 24 + static_cast<std::uint32_t>(path.size()) + 1;
}

void PutClrHeader(PeBuilder& pe, std::uint32_t at, std::uint32_t metadataRva, std::uint32_t metadataSize) {
    pe.put32(at, 72).put16(at + 4, 2).put16(at + 6, 5).put32(at + 8, metadataRva).put32(at + 12, metadataSize);
    pe.put32(at + 16, 0x00000001).put32(at + 20, 0x06000001);
}

void PutMetadata(PeBuilder& pe, std::uint32_t at, std::uint16_t count, bool lastNameEnds) {
    pe.put32(at, 0x424A5342).put16(at + 4, 1).put16(at + 6, 1).put32(at + 8, 0).put32(at + 12, 12);
    pe.putString(at + 16, "v4.0.30319").put16(at + 28, 0).put16(at + 30, count);
    std::uint32_t h = at + 32, offset = 0x6C;
    const char* names[] = {"#~", "#Strings", "#US", "#GUID", "#Blob"};
    for (const char* name : names) {
        const std::string n = name;
        const bool ends = lastNameEnds || n != "#Blob";
        pe.put32(h, offset).put32(h + 4, 0x10);
        pe.putString(h + 8, ends ? n : std::string(32, 'B'), ends);
        h += 8 + (ends ? (static_cast<std::uint32_t>(n.size()) + 4) & ~3u : 32);
        offset += 0x10;
    }
}

}  // namespace korvane::test
