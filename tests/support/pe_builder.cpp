#include "support/pe_builder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvane::test {

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
    if (out.size() < at + bytes.size()) out.resize(static_cast<std::size_t>(at + bytes.size()), 0);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<std::uint8_t> Le(std::uint64_t v, int width) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

}  // namespace

PeBuilder::PeBuilder(pe::Layout layout) : layout_(layout) {
    if (layout == pe::Layout::Pe32Plus) {
        nt16(0x04, 0x8664);          // Machine
        nt16(0x14, 0xF0);            // SizeOfOptionalHeader
        nt16(0x16, 0x0022);          // Characteristics
        nt16(0x18, 0x20B);           // Magic
        nt64(0x30, 0x140000000ull);  // ImageBase
        nt32(0x84, 16);              // NumberOfRvaAndSizes
    } else {
        nt16(0x04, 0x14C);       // Machine
        nt16(0x14, 0xE0);        // SizeOfOptionalHeader
        nt16(0x16, 0x010F);      // Characteristics
        nt16(0x18, 0x10B);       // Magic
        nt32(0x34, 0x00400000);  // ImageBase
        nt32(0x74, 16);          // NumberOfRvaAndSizes
    }
    nt32(0x28, 0x1000);  // AddressOfEntryPoint
    nt32(0x38, 0x1000);  // SectionAlignment
    nt32(0x3C, 0x200);   // FileAlignment
    nt32(0x50, 0x5000);  // SizeOfImage
    nt32(0x54, 0x400);   // SizeOfHeaders
}

std::uint64_t PeBuilder::sectionTable() const { return std::uint64_t{lfanew_} + pe::Traits(layout_).ntHeadersSize; }

PeBuilder& PeBuilder::nt64(std::uint32_t offset, std::uint64_t value) {
    patches_.push_back({offset, Le(value, 8), true});
    return *this;
}

PeBuilder& PeBuilder::imageBase(std::uint64_t value) {
    const pe::LayoutTraits& t = pe::Traits(layout_);
    patches_.push_back({t.imageBaseOffset, Le(value, static_cast<int>(t.imageBaseSize)), true});
    return *this;
}

PeBuilder& PeBuilder::dataDirectory(std::uint32_t index, std::uint32_t rva, std::uint32_t size) {
    const std::uint32_t at = pe::Traits(layout_).dataDirectoryOffset + 8 * index;
    return nt32(at, rva).nt32(at + 4, size);
}

PeBuilder& PeBuilder::lfanew(std::uint32_t value) {
    lfanew_ = value;
    return *this;
}
PeBuilder& PeBuilder::addSection(const SectionSpec& section) {
    sections_.push_back(section);
    return *this;
}
PeBuilder& PeBuilder::numberOfSections(std::uint16_t count) {
    numberOfSections_ = count;
    return *this;
}
PeBuilder& PeBuilder::nt16(std::uint32_t offset, std::uint16_t value) {
    patches_.push_back({offset, Le(value, 2), true});
    return *this;
}
PeBuilder& PeBuilder::nt32(std::uint32_t offset, std::uint32_t value) {
    patches_.push_back({offset, Le(value, 4), true});
    return *this;
}
PeBuilder& PeBuilder::put8(std::uint64_t offset, std::uint8_t value) {
    patches_.push_back({offset, {value}, false});
    return *this;
}
PeBuilder& PeBuilder::put16(std::uint64_t offset, std::uint16_t value) {
    patches_.push_back({offset, Le(value, 2), false});
    return *this;
}
PeBuilder& PeBuilder::put32(std::uint64_t offset, std::uint32_t value) {
    patches_.push_back({offset, Le(value, 4), false});
    return *this;
}
PeBuilder& PeBuilder::put64(std::uint64_t offset, std::uint64_t value) {
    patches_.push_back({offset, Le(value, 8), false});
    return *this;
}
PeBuilder& PeBuilder::putString(std::uint64_t offset, const std::string& text, bool zeroTerminated) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    if (zeroTerminated) b.push_back(0);
    patches_.push_back({offset, b, false});
    return *this;
}
PeBuilder& PeBuilder::putBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    patches_.push_back({offset, bytes, false});
    return *this;
}
PeBuilder& PeBuilder::fileSize(std::uint64_t size) {
    fileSize_ = size;
    return *this;
}

std::vector<std::uint8_t> PeBuilder::build() const {
    std::vector<std::uint8_t> out(0x400, 0);
    out[0] = 'M';
    out[1] = 'Z';
    Put(out, 0x3C, Le(lfanew_, 4));
    Put(out, lfanew_, {'P', 'E', 0, 0});
    Put(out, sectionTable() - 1, {0});  // the NT headers are always whole
    const std::uint16_t count = numberOfSections_.value_or(static_cast<std::uint16_t>(sections_.size()));
    Put(out, std::uint64_t{lfanew_} + 6, Le(count, 2));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const SectionSpec& s = sections_[i];
        const std::uint64_t at = sectionTable() + 40 * i;
        std::vector<std::uint8_t> name(8, 0);
        for (std::size_t k = 0; k < s.name.size() && k < 8; ++k) name[k] = static_cast<std::uint8_t>(s.name[k]);
        Put(out, at, name);
        Put(out, at + 0x08, Le(s.virtualSize, 4));
        Put(out, at + 0x0C, Le(s.virtualAddress, 4));
        Put(out, at + 0x10, Le(s.sizeOfRawData, 4));
        Put(out, at + 0x14, Le(s.pointerToRawData, 4));
        Put(out, at + 0x24, Le(s.characteristics, 4));
        // Raw data the header promises exists, unless a patch or fileSize says otherwise.
        if (s.sizeOfRawData && s.pointerToRawData && std::uint64_t{s.pointerToRawData} + s.sizeOfRawData < (1ull << 28))
            Put(out, std::uint64_t{s.pointerToRawData} + s.sizeOfRawData - 1, {0});
    }
    for (const Patch& p : patches_) Put(out, p.nt ? p.offset + lfanew_ : p.offset, p.bytes);
    if (fileSize_) out.resize(static_cast<std::size_t>(*fileSize_), 0);
    return out;
}

std::uint64_t PutRichHeader(PeBuilder& pe, std::uint64_t at, const std::vector<RichEntrySpec>& entries,
                            std::uint32_t key) {
    pe.put32(at, 0x536E6144 ^ key);  // "DanS"
    for (std::uint32_t i = 1; i < 4; ++i) pe.put32(at + 4 * i, key);
    std::uint64_t w = at + 16;
    for (const RichEntrySpec& e : entries) {
        pe.put32(w, ((std::uint32_t{e.productId} << 16) | e.build) ^ key).put32(w + 4, e.count ^ key);
        w += 8;
    }
    pe.put32(w, 0x68636952).put32(w + 4, key);  // "Rich"
    return w + 8;
}

ImportLayout AddImports(PeBuilder& pe, const std::vector<DllSpec>& dlls, std::uint32_t va, std::uint32_t raw) {
    ImportLayout L;
    L.directoryRva = va;
    L.sectionVa = va;
    L.sectionRaw = raw;
    std::uint32_t cursor = static_cast<std::uint32_t>(20 * (dlls.size() + 1));
    const bool wide = pe.layout() == pe::Layout::Pe32Plus;
    const std::uint32_t entrySize = wide ? 8 : 4;
    const auto putEntry = [&](std::uint32_t rva, std::uint64_t v) {
        pe.put32(raw + (rva - va), static_cast<std::uint32_t>(v));
        if (wide) pe.put32(raw + (rva - va) + 4, static_cast<std::uint32_t>(v >> 32));
    };
    const auto alloc = [&](std::uint32_t bytes) {
        const std::uint32_t at = va + cursor;
        cursor += (bytes + 3) & ~3u;
        return at;
    };
    for (std::size_t d = 0; d < dlls.size(); ++d) {
        const DllSpec& dll = dlls[d];
        std::vector<std::uint64_t> ilt;
        for (const ImportEntry& e : dll.entries) {
            if (e.raw) {
                ilt.push_back(*e.raw);
            } else if (e.ordinal) {
                ilt.push_back((wide ? 1ull << 63 : 1ull << 31) | *e.ordinal);
            } else {
                const std::uint32_t hn = alloc(static_cast<std::uint32_t>(2 + e.name.size() + 1));
                pe.put16(raw + (hn - va), e.hint);
                pe.putString(raw + (hn - va) + 2, e.name);
                ilt.push_back(hn);
            }
        }
        std::vector<std::uint64_t> iat = ilt;
        if (wide && dll.iat64) iat = *dll.iat64;
        if (!wide && dll.iat) iat.assign(dll.iat->begin(), dll.iat->end());
        const std::uint32_t iltAt = alloc(static_cast<std::uint32_t>(entrySize * (ilt.size() + 1)));
        for (std::size_t k = 0; k < ilt.size(); ++k)
            putEntry(iltAt + static_cast<std::uint32_t>(entrySize * k), ilt[k]);
        putEntry(iltAt + static_cast<std::uint32_t>(entrySize * ilt.size()), 0);
        const std::uint32_t iatAt = alloc(static_cast<std::uint32_t>(entrySize * (iat.size() + 1)));
        for (std::size_t k = 0; k < iat.size(); ++k)
            putEntry(iatAt + static_cast<std::uint32_t>(entrySize * k), iat[k]);
        putEntry(iatAt + static_cast<std::uint32_t>(entrySize * iat.size()), 0);
        const std::uint32_t nameAt = alloc(static_cast<std::uint32_t>(dll.name.size() + 1));
        pe.putString(raw + (nameAt - va), dll.name);
        const std::uint32_t desc = raw + static_cast<std::uint32_t>(20 * d);
        pe.put32(desc + 0x00, iltAt);
        pe.put32(desc + 0x04, dll.timeDateStamp);
        pe.put32(desc + 0x08, dll.forwarderChain);
        pe.put32(desc + 0x0C, nameAt);
        pe.put32(desc + 0x10, iatAt);
        L.originalFirstThunk.push_back(iltAt);
        L.name.push_back(nameAt);
        L.firstThunk.push_back(iatAt);
    }
    pe.putBytes(raw + static_cast<std::uint32_t>(20 * dlls.size()), std::vector<std::uint8_t>(20, 0));
    L.sectionSize = (cursor + 0x1FF) & ~0x1FFu;
    pe.addSection({".idata", cursor, va, L.sectionSize, raw, 0xC0000040});
    pe.dataDirectory(1, va, static_cast<std::uint32_t>(20 * (dlls.size() + 1)));
    return L;
}

ExportLayout AddExports(PeBuilder& pe, const ExportSpec& spec, std::uint32_t va, std::uint32_t raw) {
    ExportLayout L;
    L.directoryRva = va;
    L.sectionVa = va;
    L.sectionRaw = raw;
    std::uint32_t cursor = 40;
    const auto alloc = [&](std::size_t bytes) {
        const std::uint32_t at = va + cursor;
        cursor += static_cast<std::uint32_t>((bytes + 3) & ~std::size_t{3});
        return at;
    };
    const auto fileOf = [&](std::uint32_t rva) { return std::uint64_t{raw} + (rva - va); };
    L.functionsRva = alloc(4 * spec.functions.size());
    L.namesRva = alloc(4 * spec.names.size());
    L.ordinalsRva = alloc(2 * spec.names.size());
    L.dllNameRva = alloc(spec.dllName.size() + 1);
    pe.putString(fileOf(L.dllNameRva), spec.dllName);
    // Tables and names go in as a few large patches: tests build tables of millions.
    std::vector<std::uint8_t> nameTable, ordinalTable, strings;
    const std::uint32_t stringsRva = va + cursor;
    for (const auto& [name, ordinal] : spec.names) {
        const std::uint32_t at = alloc(name.size() + 1);
        strings.resize(at - stringsRva, 0);
        strings.insert(strings.end(), name.begin(), name.end());
        const auto rva = Le(at, 4), ord = Le(ordinal, 2);
        nameTable.insert(nameTable.end(), rva.begin(), rva.end());
        ordinalTable.insert(ordinalTable.end(), ord.begin(), ord.end());
        L.nameRvas.push_back(at);
    }
    strings.resize(va + cursor - stringsRva, 0);
    pe.putBytes(fileOf(stringsRva), strings);
    pe.putBytes(fileOf(L.namesRva), nameTable);
    pe.putBytes(fileOf(L.ordinalsRva), ordinalTable);
    std::vector<std::uint32_t> functions = spec.functions;
    for (const auto& [index, text] : spec.forwarders) {
        const std::uint32_t at = alloc(text.size() + 1);
        pe.putString(fileOf(at), text);
        if (index < functions.size()) functions[index] = at;
        L.forwarderRvas.push_back(at);
    }
    std::vector<std::uint8_t> functionTable;
    functionTable.reserve(4 * functions.size());
    for (const std::uint32_t f : functions)
        for (int k = 0; k < 4; ++k) functionTable.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
    pe.putBytes(fileOf(L.functionsRva), functionTable);
    L.directorySize = spec.directorySize.value_or(cursor);

    pe.put32(raw + 0x00, spec.characteristics);
    pe.put32(raw + 0x04, spec.timeDateStamp);
    pe.put16(raw + 0x08, spec.majorVersion);
    pe.put16(raw + 0x0A, spec.minorVersion);
    pe.put32(raw + 0x0C, spec.nameRva.value_or(L.dllNameRva));
    pe.put32(raw + 0x10, spec.base);
    pe.put32(raw + 0x14, spec.numberOfFunctions.value_or(static_cast<std::uint32_t>(spec.functions.size())));
    pe.put32(raw + 0x18, spec.numberOfNames.value_or(static_cast<std::uint32_t>(spec.names.size())));
    pe.put32(raw + 0x1C, spec.addressOfFunctions.value_or(L.functionsRva));
    pe.put32(raw + 0x20, spec.addressOfNames.value_or(L.namesRva));
    pe.put32(raw + 0x24, spec.addressOfNameOrdinals.value_or(L.ordinalsRva));

    L.sectionSize = (cursor + 0x1FF) & ~0x1FFu;
    pe.addSection({".edata", cursor, va, L.sectionSize, raw, 0x40000040});
    pe.dataDirectory(0, va, L.directorySize);
    return L;
}

DelayImportLayout AddDelayImports(PeBuilder& pe, const std::vector<DelayDllSpec>& dlls, std::uint32_t va,
                                  std::uint32_t raw, std::uint64_t imageBase) {
    DelayImportLayout L;
    L.directoryRva = va;
    L.directorySize = static_cast<std::uint32_t>(32 * (dlls.size() + 1));
    L.sectionVa = va;
    L.sectionRaw = raw;
    const bool wide = pe.layout() == pe::Layout::Pe32Plus;
    const std::uint32_t entrySize = wide ? 8 : 4;
    std::uint32_t cursor = L.directorySize;
    const auto alloc = [&](std::uint32_t bytes) {
        const std::uint32_t at = va + cursor;
        cursor += (bytes + 7) & ~7u;
        return at;
    };
    const auto fileOf = [&](std::uint32_t rva) { return std::uint64_t{raw} + (rva - va); };
    const auto putEntry = [&](std::uint32_t rva, std::uint64_t v) {
        pe.put32(fileOf(rva), static_cast<std::uint32_t>(v));
        if (wide) pe.put32(fileOf(rva) + 4, static_cast<std::uint32_t>(v >> 32));
    };
    if (imageBase == 0) imageBase = wide ? 0x140000000ull : 0x400000;
    const std::uint64_t code = imageBase + 0x1000;
    for (std::size_t d = 0; d < dlls.size(); ++d) {
        const DelayDllSpec& dll = dlls[d];
        const bool vas = (dll.attributes & 1) == 0 && !wide;
        const auto address = [&](std::uint32_t rva) {
            return vas && rva ? static_cast<std::uint32_t>(rva + imageBase) : rva;
        };
        const std::uint32_t nameAt = alloc(static_cast<std::uint32_t>(dll.name.size() + 1));
        pe.putString(fileOf(nameAt), dll.name);
        const std::uint32_t handleAt = alloc(entrySize);
        const auto tableBytes = static_cast<std::uint32_t>(entrySize * (dll.entries.size() + 1));
        const std::uint32_t intAt = alloc(tableBytes), iatAt = alloc(tableBytes);
        const std::uint32_t boundAt = dll.bound ? alloc(tableBytes) : 0, unloadAt = dll.unload ? alloc(tableBytes) : 0;
        for (std::size_t k = 0; k < dll.entries.size(); ++k) {
            const ImportEntry& e = dll.entries[k];
            std::uint64_t v = 0;
            if (e.raw) {
                v = *e.raw;
            } else if (e.ordinal) {
                v = (wide ? 1ull << 63 : 1ull << 31) | *e.ordinal;
            } else {
                const std::uint32_t hn = alloc(static_cast<std::uint32_t>(2 + e.name.size() + 1));
                pe.put16(fileOf(hn), e.hint);
                pe.putString(fileOf(hn) + 2, e.name);
                v = address(hn);
            }
            const auto at = static_cast<std::uint32_t>(entrySize * k);
            putEntry(intAt + at, v);
            putEntry(iatAt + at, code + 16 * k);
            if (dll.bound) putEntry(boundAt + at, code + 16 * k + 0x1000);
            if (dll.unload) putEntry(unloadAt + at, code + 16 * k);
        }
        const std::uint64_t desc = raw + 32 * std::uint64_t{d};
        pe.put32(desc + 0, dll.attributes);
        pe.put32(desc + 4, address(nameAt));
        pe.put32(desc + 8, address(handleAt));
        pe.put32(desc + 12, address(iatAt));
        pe.put32(desc + 16, address(intAt));
        pe.put32(desc + 20, address(boundAt));
        pe.put32(desc + 24, address(unloadAt));
        pe.put32(desc + 28, dll.timeDateStamp);
        L.name.push_back(nameAt);
        L.moduleHandle.push_back(handleAt);
        L.iat.push_back(iatAt);
        L.nameTable.push_back(intAt);
        L.bound.push_back(boundAt);
        L.unload.push_back(unloadAt);
    }
    pe.putBytes(raw + 32 * std::uint64_t{dlls.size()}, std::vector<std::uint8_t>(32, 0));
    L.sectionSize = (cursor + 0x1FF) & ~0x1FFu;
    pe.addSection({".didat", cursor, va, L.sectionSize, raw, 0xC0000040});
    pe.dataDirectory(13, va, L.directorySize);
    return L;
}

std::vector<std::uint8_t> SampleImage() {
    PeBuilder pe;
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".rdata", 0x100, 0x2000, 0x200, 0x600, 0x40000040});
    pe.addSection({".data", 0x80, 0x4000, 0x200, 0x800, 0xC0000040});
    AddImports(pe,
               {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 0x5), ImportEntry::Name("GetModuleHandleA", 7)}},
                {"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)}}},
               0x5000, 0x1000);
    return pe.build();
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/korvane-test-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace korvane::test
