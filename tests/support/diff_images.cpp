#include "support/diff_images.h"

#include <algorithm>

namespace korvane::test {

DiffImage::DiffImage() : text(0x200), data(0x200) {
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(0x90 + i % 7);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    dlls = {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 0x5), ImportEntry::Name("GetModuleHandleA", 7)}},
            {"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)}}};
    exports.dllName = "TEST.dll";
    exports.timeDateStamp = 0x5E000000;
    exports.functions = {0x1010, 0x1020, 0x1030};
    exports.names = {{"Alpha", 0}, {"Beta", 1}, {"Gamma", 2}};
    resources = {{ResKey::Id(6), ResKey::Id(1), 0x409, StringBlockBytes({"Hello", "World"})},
                 {ResKey::Id(10), ResKey::Name("BLOB"), 0x409, std::vector<std::uint8_t>(24, 0x5A)}};
}

std::vector<std::uint8_t> StringBlockBytes(const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> out;
    for (std::size_t id = 0; id < 16; ++id) {
        const std::string s = id < strings.size() ? strings[id] : std::string();
        out.push_back(static_cast<std::uint8_t>(s.size()));
        out.push_back(0);
        const auto u = Utf16(s, false);
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

std::vector<std::uint8_t> BuildDiffImage(const DiffImage& d) {
    PeBuilder pe(d.layout);
    pe.nt32(0x08, d.timeDateStamp);
    pe.nt32(0x58, d.checkSum);
    pe.nt16(0x5E, d.dllCharacteristics);
    if (d.layout == pe::Layout::Pe32Plus) pe.nt64(0x60, d.stackReserve);
    else pe.nt32(0x60, d.stackReserve);
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.putBytes(0x400, d.text);
    std::vector<std::uint8_t> data = d.data;
    std::uint32_t debugSize = 0x1C;
    if (d.codeView) {
        const auto put32 = [&data](std::size_t at, std::uint32_t v) {
            for (int k = 0; k < 4; ++k) data[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
        };
        const DiffImage::CodeView& cv = *d.codeView;
        const std::uint32_t at = d.debugRva - d.dataVa;
        // Entries, then their data: the RSDS record at 0x100, the others' 8 bytes each after it.
        const auto entry = [&](std::size_t n, std::uint32_t type, std::uint32_t dataAt, std::uint32_t size) {
            const std::size_t e = at + n * 0x1C;
            std::fill(data.begin() + e, data.begin() + e + 0x1C, 0);
            put32(e + 4, cv.timeDateStamp);
            put32(e + 12, type);
            put32(e + 16, size);
            put32(e + 20, d.dataVa + dataAt);
            put32(e + 24, d.dataRaw + dataAt);
        };
        const std::uint32_t record = 0x100;
        const std::uint32_t recordSize = 24 + static_cast<std::uint32_t>(cv.pdbPath.size()) + 1;
        entry(0, 2, record, recordSize);
        put32(record, 0x53445352);
        std::copy(cv.guid.begin(), cv.guid.end(), data.begin() + record + 4);
        put32(record + 20, cv.age);
        std::copy(cv.pdbPath.begin(), cv.pdbPath.end(), data.begin() + record + 24);
        data[record + 24 + cv.pdbPath.size()] = 0;
        for (std::size_t n = 0; n < cv.moreTypes.size(); ++n)
            entry(n + 1, cv.moreTypes[n], 0x180 + static_cast<std::uint32_t>(n) * 8, 8);
        debugSize = static_cast<std::uint32_t>(0x1C * (1 + cv.moreTypes.size()));
    }
    const auto addData = [&] {
        pe.addSection({d.dataName, 0x200, d.dataVa, 0x200, d.dataRaw, 0xC0000040});
        pe.putBytes(d.dataRaw, data);
    };
    if (!d.dataLast) addData();
    pe.dataDirectory(6, d.debugRva, debugSize);
    AddImports(pe, d.dlls, 0x3000, 0x800);
    AddExports(pe, d.exports, 0x6000, 0x1000);
    const ResourceLayout r = AddResources(pe, d.resources, 0x8000, 0x1400);
    pe.put32(r.sectionRaw + 4, d.resourceTimeDateStamp);
    if (d.dataLast) addData();
    for (const SectionSpec& s : d.extraSections) {
        pe.addSection(s);
        pe.putBytes(s.pointerToRawData, std::vector<std::uint8_t>(s.sizeOfRawData, 0xCC));
    }
    std::vector<std::uint8_t> bytes = pe.build();
    if (!d.certificates.empty()) {
        const std::size_t table = bytes.size();
        for (const std::vector<std::uint8_t>& c : d.certificates) {
            const std::uint32_t length = 8 + static_cast<std::uint32_t>(c.size());
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
            bytes.insert(bytes.end(), {0x00, 0x02, 0x02, 0x00});  // revision 2.0, PKCS #7
            bytes.insert(bytes.end(), c.begin(), c.end());
            bytes.resize((bytes.size() + 7) & ~std::size_t{7}, 0);
        }
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - table);
        const std::size_t entry = 0x80 + 24 + (d.layout == pe::Layout::Pe32Plus ? 112 : 96) + 4 * 8;
        for (int k = 0; k < 4; ++k) {
            bytes[entry + k] = static_cast<std::uint8_t>(table >> (8 * k));
            bytes[entry + 4 + k] = static_cast<std::uint8_t>(size >> (8 * k));
        }
    }
    bytes.insert(bytes.end(), d.overlay.begin(), d.overlay.end());
    return bytes;
}

}  // namespace korvane::test
