#include "bench_images.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace korvane::bench {

namespace {

constexpr std::uint32_t kLfanew = 0x80;

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t NtSize(pe::Layout layout) { return pe::Traits(layout).ntHeadersSize; }
// The import directory's RVA field in the NT headers.
std::size_t ImportDirectory(pe::Layout layout) { return kLfanew + pe::Traits(layout).dataDirectoryOffset + 8; }

void Headers(std::vector<std::uint8_t>& b, std::uint16_t sections, pe::Layout layout) {
    const bool wide = layout == pe::Layout::Pe32Plus;
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, kLfanew);
    std::memcpy(b.data() + kLfanew, "PE\0\0", 4);
    Put16(b, kLfanew + 0x04, wide ? 0x8664 : 0x14C);
    Put16(b, kLfanew + 0x06, sections);
    Put16(b, kLfanew + 0x14, wide ? 0xF0 : 0xE0);
    Put32(b, kLfanew + 0x28, 0x1000);
    if (wide) Put32(b, kLfanew + 0x34, 0x1);  // ImageBase 0x140000000, the high half
    Put32(b, kLfanew + (wide ? 0x30 : 0x34), wide ? 0x40000000 : 0x400000);
    // What other PE tools insist on before they read further (the peer
    // benchmark runs them on these images too).
    Put16(b, kLfanew + 0x16, wide ? 0x0022 : 0x010F);
    Put16(b, kLfanew + 0x18, wide ? 0x20B : 0x10B);
    Put32(b, kLfanew + 0x38, 0x1000);
    Put32(b, kLfanew + 0x3C, 0x200);
    Put32(b, kLfanew + 0x50, 0x1000 * (std::uint32_t{sections} + 2));
    Put32(b, kLfanew + 0x54, (kLfanew + NtSize(layout) + 40 * std::uint32_t{sections} + 0x1FF) & ~0x1FFu);
    Put16(b, kLfanew + 0x5C, 2);
    Put32(b, kLfanew + pe::Traits(layout).dataDirectoryOffset - 4, 16);
}

void Section(std::vector<std::uint8_t>& b, pe::Layout layout, std::uint32_t index, const char* name, std::uint32_t va,
             std::uint32_t rawSize, std::uint32_t rawPtr) {
    const std::size_t at = kLfanew + NtSize(layout) + 40 * std::size_t{index};
    std::memcpy(b.data() + at, name, std::min<std::size_t>(std::strlen(name), 8));
    Put32(b, at + 0x08, rawSize);
    Put32(b, at + 0x0C, va);
    Put32(b, at + 0x10, rawSize);
    Put32(b, at + 0x14, rawPtr);
    Put32(b, at + 0x24, 0x60000020);
}

// `functions` spread evenly over `dlls`, the last taking the remainder.
std::vector<std::uint32_t> Spread(std::uint32_t functions, std::uint32_t dlls) {
    std::vector<std::uint32_t> count(dlls, functions / dlls);
    count.back() += functions - functions / dlls * dlls;
    return count;
}

// Removes the benchmark directory when the process ends normally.
struct DirectoryRemover {
    std::filesystem::path path;
    ~DirectoryRemover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::vector<std::uint8_t> ManySections(std::uint32_t sections, pe::Layout layout) {
    const std::uint32_t headerEnd = (kLfanew + NtSize(layout) + 40 * sections + 0x1FF) & ~0x1FFu;
    std::vector<std::uint8_t> b(headerEnd + std::size_t{sections} * 0x200, 0);
    Headers(b, static_cast<std::uint16_t>(sections), layout);
    for (std::uint32_t i = 0; i < sections; ++i)
        Section(b, layout, i, ".sect", 0x1000 + i * 0x1000, 0x200, headerEnd + i * 0x200);
    return b;
}

std::vector<std::uint8_t> ManyResources(std::uint32_t leaves) {
    // A directory holds at most 65,535 IDs: the leaves go 50,000 a type
    // (RT_RCDATA, then types 256, 257, ...). The root, the type directories,
    // one name directory a leaf, the version's two directories, the data
    // entries, then 16 bytes of data a leaf and the version's 92.
    constexpr std::uint32_t kPerType = 50'000;
    const std::uint32_t types = std::max<std::uint32_t>(1, (leaves + kPerType - 1) / kPerType);
    const std::uint32_t va = 0x1000, raw = 0x400;
    const std::uint64_t typesAt = 16 + 8ull * (types + 1), namesAt = typesAt + 16ull * types + 8ull * leaves,
                        versionAt = namesAt + 24ull * leaves, versionNameAt = versionAt + 24,
                        entriesAt = versionNameAt + 24, dataAt = entriesAt + 16ull * (leaves + 1),
                        versionDataAt = dataAt + 16ull * leaves, size = versionDataAt + 92;
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1, pe::Layout::Pe32);
    Section(b, pe::Layout::Pe32, 0, ".rsrc", va, sectionSize, raw);
    Put32(b, kLfanew + 0x50, (va + sectionSize + 0xFFF) & ~0xFFFu);  // SizeOfImage
    Put32(b, kLfanew + 0x88, va);                                    // data directory 2
    Put32(b, kLfanew + 0x8C, static_cast<std::uint32_t>(size));
    const auto dir = [&](std::uint64_t at, std::uint32_t ids) {
        Put16(b, raw + at + 14, static_cast<std::uint16_t>(ids));
    };
    const auto entry = [&](std::uint64_t at, std::uint32_t name, std::uint64_t target, bool directory) {
        Put32(b, raw + at, name);
        Put32(b, raw + at + 4, static_cast<std::uint32_t>(target) | (directory ? 0x80000000u : 0));
    };
    // The types in ascending order of ID: RT_RCDATA's, RT_VERSION, then the others.
    dir(0, types + 1);
    std::uint64_t typeAt = typesAt;
    std::vector<std::uint64_t> typeDirs;
    for (std::uint32_t t = 0; t < types; ++t) {
        typeDirs.push_back(typeAt);
        typeAt += 16 + 8ull * std::min(kPerType, leaves - t * kPerType);
    }
    entry(16, 10, typeDirs[0], true);
    entry(24, 16, versionAt, true);
    for (std::uint32_t t = 1; t < types; ++t) entry(16 + 8ull * (t + 1), 255 + t, typeDirs[t], true);
    for (std::uint32_t t = 0; t < types; ++t) dir(typeDirs[t], std::min(kPerType, leaves - t * kPerType));
    for (std::uint32_t i = 0; i < leaves; ++i) {
        const std::uint64_t name = namesAt + 24ull * i;
        entry(typeDirs[i / kPerType] + 16 + 8ull * (i % kPerType), i % kPerType + 1, name, true);
        dir(name, 1);
        entry(name + 16, 0x409, entriesAt + 16ull * i, false);
        Put32(b, raw + entriesAt + 16ull * i, static_cast<std::uint32_t>(va + dataAt + 16ull * i));
        Put32(b, raw + entriesAt + 16ull * i + 4, 16);
        Put32(b, raw + dataAt + 16ull * i, i);
    }
    dir(versionAt, 1);
    entry(versionAt + 16, 1, versionNameAt, true);
    dir(versionNameAt, 1);
    entry(versionNameAt + 16, 0x409, entriesAt + 16ull * leaves, false);
    Put32(b, raw + entriesAt + 16ull * leaves, static_cast<std::uint32_t>(va + versionDataAt));
    Put32(b, raw + entriesAt + 16ull * leaves + 4, 92);
    // VS_VERSIONINFO with its fixed part alone: 6 + 32 bytes of key, 2 of padding, 52.
    const std::uint64_t v = raw + versionDataAt;
    Put16(b, v, 92);
    Put16(b, v + 2, 52);
    const char* key = "VS_VERSION_INFO";
    for (std::size_t k = 0; key[k]; ++k) b[v + 6 + 2 * k] = static_cast<std::uint8_t>(key[k]);
    Put32(b, v + 40, 0xFEEF04BD);
    return b;
}

std::vector<std::uint8_t> ManyExports(std::uint32_t exports) {
    const std::uint32_t functions = std::min<std::uint32_t>(exports, 0x10000);
    const std::uint32_t forwarders = (functions + 7) / 8;
    constexpr std::uint32_t kNameSize = 12, kForwarderSize = 16;  // "Fn%07u" and "NTDLL.Fw%07u", padded
    const std::uint32_t va = 0x1000, raw = 0x400;
    const std::uint64_t functionsAt = 40, namesAt = functionsAt + 4ull * functions,
                        ordinalsAt = namesAt + 4ull * exports, dllAt = ordinalsAt + ((2ull * exports + 3) & ~3ull),
                        stringsAt = dllAt + 16, forwardersAt = stringsAt + std::uint64_t{kNameSize} * exports,
                        size = forwardersAt + std::uint64_t{kForwarderSize} * forwarders;
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1, pe::Layout::Pe32);
    Section(b, pe::Layout::Pe32, 0, ".edata", va, sectionSize, raw);
    Put32(b, kLfanew + 0x50, (va + sectionSize + 0xFFF) & ~0xFFFu);  // SizeOfImage
    Put32(b, kLfanew + 0x78, va);
    Put32(b, kLfanew + 0x7C, static_cast<std::uint32_t>(size));
    const auto rva = [&](std::uint64_t at) { return static_cast<std::uint32_t>(va + at); };
    Put32(b, raw + 0x0C, rva(dllAt));
    Put32(b, raw + 0x10, 1);
    Put32(b, raw + 0x14, functions);
    Put32(b, raw + 0x18, exports);
    Put32(b, raw + 0x1C, rva(functionsAt));
    Put32(b, raw + 0x20, rva(namesAt));
    Put32(b, raw + 0x24, rva(ordinalsAt));
    std::memcpy(b.data() + raw + dllAt, "BENCH.dll", 9);
    char text[24];
    // Code beyond the section, so past the directory's range at every size:
    // one entry in eight is a forwarder, from 10 exports to a million.
    const std::uint32_t code = (va + sectionSize + 0xFFF) & ~0xFFFu;
    for (std::uint32_t i = 0; i < functions; ++i) {
        std::uint32_t entry = code + 16 * i;
        if (i % 8 == 0) {
            const std::uint64_t at = forwardersAt + std::uint64_t{kForwarderSize} * (i / 8);
            std::snprintf(text, sizeof text, "NTDLL.Fw%07u", i);
            std::memcpy(b.data() + raw + at, text, std::strlen(text));
            entry = rva(at);
        }
        Put32(b, raw + functionsAt + 4ull * i, entry);
    }
    for (std::uint32_t j = 0; j < exports; ++j) {
        const std::uint64_t at = stringsAt + std::uint64_t{kNameSize} * j;
        std::snprintf(text, sizeof text, "Fn%07u", j);
        std::memcpy(b.data() + raw + at, text, std::strlen(text));
        Put32(b, raw + namesAt + 4ull * j, rva(at));
        Put16(b, raw + ordinalsAt + 2ull * j, static_cast<std::uint16_t>(std::uint64_t{j} * functions / exports));
    }
    return b;
}

std::string DllName(std::uint32_t index) {
    char text[24];
    std::snprintf(text, sizeof text, "LIB%05u.dll", index);
    return text;
}

std::vector<std::uint8_t> ManyImports(std::uint32_t dlls, std::uint32_t functions, pe::Layout layout) {
    // .idata layout: descriptors, then per DLL its lookup table, address table,
    // name; then every hint/name entry (12 bytes: hint + "fn%07u\0" + pad).
    const std::vector<std::uint32_t> count = Spread(functions, dlls);
    const std::uint32_t va = 0x1000, raw = 0x400;
    const bool wide = layout == pe::Layout::Pe32Plus;
    const std::uint64_t entry = wide ? 8 : 4;
    std::uint64_t size = 20ull * (dlls + 1);
    for (std::uint32_t d = 0; d < dlls; ++d) size += 2 * entry * (count[d] + 1) + 16;
    const std::uint64_t namesAt = size;
    size += 12ull * functions;
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1, layout);
    Section(b, layout, 0, ".idata", va, sectionSize, raw);
    Put32(b, ImportDirectory(layout), va);

    std::uint64_t cursor = 20ull * (dlls + 1);
    std::uint64_t name = namesAt;
    char text[16];
    for (std::uint32_t d = 0; d < dlls; ++d) {
        const std::uint64_t ilt = cursor, iat = ilt + entry * (count[d] + 1), dllName = iat + entry * (count[d] + 1);
        cursor = dllName + 16;
        const std::size_t desc = raw + 20 * std::size_t{d};
        Put32(b, desc + 0x00, static_cast<std::uint32_t>(va + ilt));
        Put32(b, desc + 0x0C, static_cast<std::uint32_t>(va + dllName));
        Put32(b, desc + 0x10, static_cast<std::uint32_t>(va + iat));
        const std::string dllText = DllName(d);
        std::memcpy(b.data() + raw + dllName, dllText.data(), dllText.size());
        for (std::uint32_t f = 0; f < count[d]; ++f, name += 12) {
            const std::uint32_t value =
                f % 10 == 9 ? 0x80000000u | (f & 0xFFFFu) : static_cast<std::uint32_t>(va + name);
            // A PE32+ ordinal has bit 63 where PE32 has bit 31.
            const bool ordinal = f % 10 == 9;
            Put32(b, raw + ilt + entry * f, wide && ordinal ? (f & 0xFFFFu) : value);
            Put32(b, raw + iat + entry * f, wide && ordinal ? (f & 0xFFFFu) : value);
            if (wide && ordinal) {
                Put32(b, raw + ilt + entry * f + 4, 0x80000000u);
                Put32(b, raw + iat + entry * f + 4, 0x80000000u);
            }
            Put16(b, raw + name, static_cast<std::uint16_t>(f));
            std::snprintf(text, sizeof text, "fn%07u", f % 10000000);
            std::memcpy(b.data() + raw + name + 2, text, 9);
        }
    }
    return b;
}

std::vector<std::uint8_t> Amplifier(std::uint32_t descriptors, std::uint32_t entries) {
    const std::uint32_t va = 0x1000, raw = 0x400;
    const std::uint32_t table = 20 * (descriptors + 1), hintName = table + 4 * (entries + 1);
    const std::uint32_t dllName = hintName + 8, size = dllName + 8;
    std::vector<std::uint8_t> b = ManySections(1);
    b.resize(raw + std::size_t{size}, 0);
    // Section 0 becomes ".idata" covering the whole table, and the import
    // directory points at its start.
    const std::size_t header = kLfanew + NtSize(pe::Layout::Pe32);
    Put32(b, header + 0x08, size);
    Put32(b, header + 0x0C, va);
    Put32(b, header + 0x10, size);
    Put32(b, header + 0x14, raw);
    Put32(b, ImportDirectory(pe::Layout::Pe32), va);
    for (std::uint32_t d = 0; d < descriptors; ++d) {
        Put32(b, raw + 20 * d, va + table);
        Put32(b, raw + 20 * d + 12, va + dllName);
        Put32(b, raw + 20 * d + 16, va + table);
    }
    for (std::uint32_t e = 0; e < entries; ++e) Put32(b, raw + table + 4 * e, va + hintName);
    b[raw + hintName + 2] = 'F';
    b[raw + dllName] = 'D';
    return b;
}

std::vector<std::uint8_t> ManyRelocations(std::uint32_t entries, pe::Layout layout) {
    constexpr std::uint32_t kPerBlock = 256;
    const std::uint32_t blocks = (entries + kPerBlock - 1) / kPerBlock;
    const std::uint64_t size = 8ull * blocks + 2ull * entries + 2ull * (entries & 1);  // padded to 4 bytes
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    const std::uint32_t raw = 0x400;
    // The pages the blocks cover come first, the section after them.
    const std::uint32_t va = 0x1000 + 0x1000 * blocks;
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1, layout);
    Section(b, layout, 0, ".reloc", va, sectionSize, raw);
    Put32(b, kLfanew + 0x50, (va + sectionSize + 0xFFF) & ~0xFFFu);  // SizeOfImage
    const std::size_t directory = kLfanew + pe::Traits(layout).dataDirectoryOffset + 5 * 8;
    Put32(b, directory, va);
    Put32(b, directory + 4, static_cast<std::uint32_t>(size));
    const std::uint16_t type = layout == pe::Layout::Pe32Plus ? 0xA000 : 0x3000;
    std::size_t at = raw;
    for (std::uint32_t k = 0, left = entries; k < blocks; ++k) {
        const std::uint32_t n = std::min(left, kPerBlock);
        left -= n;
        const std::uint32_t slots = n + (n & 1);  // an ABSOLUTE entry pads an odd block
        Put32(b, at, 0x1000 + 0x1000 * k);
        Put32(b, at + 4, 8 + 2 * slots);
        for (std::uint32_t i = 0; i < n; ++i) Put16(b, at + 8 + 2 * i, static_cast<std::uint16_t>(type | (16 * i)));
        at += 8 + 2 * std::size_t{slots};
    }
    return b;
}

std::vector<std::uint8_t> ManyDelayImports(std::uint32_t dlls, std::uint32_t functions, pe::Layout layout) {
    // .didat layout: descriptors, then per DLL its name, module handle, name
    // table and address table; then every hint/name entry (12 bytes).
    const std::vector<std::uint32_t> count = Spread(functions, dlls);
    const std::uint32_t va = 0x1000, raw = 0x400;
    const bool wide = layout == pe::Layout::Pe32Plus;
    const std::uint64_t entry = wide ? 8 : 4;
    std::uint64_t size = 32ull * (dlls + 1);
    for (std::uint32_t d = 0; d < dlls; ++d) size += 16 + 8 + 2 * entry * (count[d] + 1);
    const std::uint64_t namesAt = size;
    size += 12ull * functions;
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1, layout);
    Section(b, layout, 0, ".didat", va, sectionSize, raw);
    Put32(b, kLfanew + 0x50, (va + sectionSize + 0xFFF) & ~0xFFFu);  // SizeOfImage
    const std::size_t directory = kLfanew + pe::Traits(layout).dataDirectoryOffset + 13 * 8;
    Put32(b, directory, va);
    Put32(b, directory + 4, 32 * (dlls + 1));
    const std::uint64_t code = (wide ? 0x140000000ull : 0x400000ull) + 0x1000;
    const auto putEntry = [&](std::uint64_t at, std::uint64_t v) {
        Put32(b, raw + at, static_cast<std::uint32_t>(v));
        if (wide) Put32(b, raw + at + 4, static_cast<std::uint32_t>(v >> 32));
    };
    std::uint64_t cursor = 32ull * (dlls + 1), name = namesAt;
    char text[16];
    for (std::uint32_t d = 0; d < dlls; ++d) {
        const std::uint64_t dllName = cursor, handle = dllName + 16, nameTable = handle + 8,
                            iat = nameTable + entry * (count[d] + 1);
        cursor = iat + entry * (count[d] + 1);
        const std::size_t desc = raw + 32 * std::size_t{d};
        Put32(b, desc + 0, 1);  // RVA_BASED
        Put32(b, desc + 4, static_cast<std::uint32_t>(va + dllName));
        Put32(b, desc + 8, static_cast<std::uint32_t>(va + handle));
        Put32(b, desc + 12, static_cast<std::uint32_t>(va + iat));
        Put32(b, desc + 16, static_cast<std::uint32_t>(va + nameTable));
        const std::string dllText = DllName(d);
        std::memcpy(b.data() + raw + dllName, dllText.data(), dllText.size());
        for (std::uint32_t f = 0; f < count[d]; ++f, name += 12) {
            const bool ordinal = f % 10 == 9;
            const std::uint64_t flag = wide ? 1ull << 63 : 1ull << 31;
            putEntry(nameTable + entry * f, ordinal ? flag | (f & 0xFFFFu) : va + name);
            putEntry(iat + entry * f, code + 16ull * f);
            Put16(b, raw + name, static_cast<std::uint16_t>(f));
            std::snprintf(text, sizeof text, "fn%07u", f % 10000000);
            std::memcpy(b.data() + raw + name + 2, text, 9);
        }
    }
    return b;
}

std::vector<std::uint8_t> ManyRuntimeFunctions(std::uint32_t functions) {
    const pe::Layout layout = pe::Layout::Pe32Plus;
    constexpr std::uint32_t kConfigSize = 0x140;
    const std::uint64_t size = kConfigSize + 5ull * functions + 12ull * functions;
    const std::uint32_t sectionSize = static_cast<std::uint32_t>((size + 0x1FF) & ~0x1FFull);
    const std::uint32_t raw = 0x400;
    // The functions' code comes first, 16 bytes each, the section after it.
    const std::uint32_t va = (0x1000 + 16 * functions + 0xFFF) & ~0xFFFu;
    std::vector<std::uint8_t> b(raw + std::size_t{sectionSize}, 0);
    Headers(b, 1, layout);
    Section(b, layout, 0, ".rdata", va, sectionSize, raw);
    Put32(b, kLfanew + 0x50, (va + sectionSize + 0xFFF) & ~0xFFFu);  // SizeOfImage
    const std::size_t directories = kLfanew + pe::Traits(layout).dataDirectoryOffset;
    const std::uint32_t guardAt = kConfigSize, pdataAt = kConfigSize + 5 * functions;
    Put32(b, directories + 10 * 8, va);
    Put32(b, directories + 10 * 8 + 4, kConfigSize);
    Put32(b, directories + 3 * 8, va + pdataAt);
    Put32(b, directories + 3 * 8 + 4, 12 * functions);
    const std::uint64_t table = 0x140000000ull + va + guardAt;
    Put32(b, raw + 0, kConfigSize);
    Put32(b, raw + 128, static_cast<std::uint32_t>(table));  // GuardCFFunctionTable
    Put32(b, raw + 132, static_cast<std::uint32_t>(table >> 32));
    Put32(b, raw + 136, functions);   // GuardCFFunctionCount
    Put32(b, raw + 144, 0x10000500);  // GuardFlags: instrumented, table, stride 1
    for (std::uint32_t f = 0; f < functions; ++f) {
        const std::uint32_t begin = 0x1000 + 16 * f;
        Put32(b, raw + guardAt + 5 * std::size_t{f}, begin);
        const std::size_t at = raw + pdataAt + 12 * std::size_t{f};
        Put32(b, at, begin);
        Put32(b, at + 4, begin + 12);
        Put32(b, at + 8, va + pdataAt);  // one unwind record for all, as small leaf functions share them
    }
    return b;
}

const std::string& BenchDir() {
    static const DirectoryRemover dir = [] {
        const auto p = std::filesystem::temp_directory_path() / ("korvane-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return DirectoryRemover{p};
    }();
    static const std::string path = dir.path.string();
    return path;
}

std::string WriteImageFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = BenchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string SparseImageFile(std::uint64_t size, pe::Layout layout) {
    const std::vector<std::uint8_t> head = ManyImports(10, 100, layout);
    const std::string path =
        BenchDir() + (layout == pe::Layout::Pe32Plus ? "/sparse64-" : "/sparse-") + std::to_string(size) + ".exe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return path;
}

std::vector<std::uint8_t> OneLargeSectionHead(std::uint32_t rawSize) {
    std::vector<std::uint8_t> head(0x400);
    Headers(head, 1, pe::Layout::Pe32);
    Section(head, pe::Layout::Pe32, 0, ".big", 0x1000, rawSize, 0x400);
    return head;
}

std::string OneLargeSectionFile(std::uint32_t rawSize) {
    const std::vector<std::uint8_t> head = OneLargeSectionHead(rawSize);
    const std::string path = BenchDir() + "/section-" + std::to_string(rawSize) + ".exe";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ::ftruncate(fd, static_cast<off_t>(0x400 + std::uint64_t{rawSize})) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + path);
    return path;
}

void ResetPeakMemory() {
    // "5" resets the resident high-water mark (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
}

double PeakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace korvane::bench
