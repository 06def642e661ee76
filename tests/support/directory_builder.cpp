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
    pe.putBytes(at + 4,
                {0x3F, 0xE5, 0x9A, 0x8C, 0x6B, 0x46, 0xB4, 0x4E, 0x9D, 0x1B, 0x1B, 0x54, 0x73, 0xB1, 0xD0, 0xC6});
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

PeBuilder DirectoriesImage() {
    PeBuilder pe;
    pe.lfanew(0x100);
    PutLinkedRichHeader(pe, 0x80, {{0x0105, 30795, 12}, {0x0102, 30795, 1}, {0x0001, 0, 40}});
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x400, 0x2000, 0x400, 0x600, 0x40000040});
    const std::uint32_t size = PutRsds(pe, 0x700, "C:\\src\\directories.pdb");
    PutDebugEntry(pe, 0x600, 2, size, 0x2100, 0x700);
    PutDebugEntry(pe, 0x600 + 28, 13, 0x10, 0x2180, 0x780);
    pe.dataDirectory(6, 0x2000, 56);
    pe.put32(0x640, 0x402300).put32(0x644, 0x402308).put32(0x648, 0x402310).put32(0x64C, 0x402080);
    pe.put32(0x680, 0x401010).put32(0x684, 0x401020).put32(0x688, 0);
    pe.dataDirectory(9, 0x2040, 24);
    pe.putString(0xA00, "an installer's payload");
    pe.dataDirectory(4, 0xA40, 0x20).fileSize(0xA60);
    return pe;
}

PeBuilder DirectoriesImage64() {
    PeBuilder pe = PeBuilder::Pe32Plus();
    pe.addSection({".text", 0x1000, 0x2000, 0x1000, 0x400, 0x60000020});
    PutClrHeader(pe, 0x408, 0x2100, 0x200);
    PutMetadata(pe, 0x500);
    pe.dataDirectory(14, 0x2008, 72);
    pe.put64(0x800, 0x140003000ull).put64(0x808, 0x140003008ull).put64(0x810, 0x140003010ull);
    pe.put64(0x818, 0x140002480ull).put32(0x820, 0).put32(0x824, 0x00300000);
    pe.put64(0x880, 0x140002010ull).put64(0x888, 0x0000000100000000ull).put64(0x890, 0);
    pe.dataDirectory(9, 0x2400, 40);
    return pe;
}

}  // namespace korvane::test
