#include "support/diff_images.h"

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
    const auto addData = [&] {
        pe.addSection({d.dataName, 0x200, d.dataVa, 0x200, d.dataRaw, 0xC0000040});
        pe.putBytes(d.dataRaw, d.data);
    };
    if (!d.dataLast) addData();
    pe.dataDirectory(6, d.debugRva, 0x1C);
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
    bytes.insert(bytes.end(), d.overlay.begin(), d.overlay.end());
    return bytes;
}

}  // namespace korvane::test
