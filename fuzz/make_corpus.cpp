// Writes the fuzzer's seed images, made with the test PE builder, into the
// folder given on the command line.

#include <cstdio>
#include <string>

#include "support/pe_builder.h"

using namespace korvane::test;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const auto save = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        FILE* f = std::fopen((out + "/" + name).c_str(), "wb");
        if (!f) return false;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        return std::fclose(f) == 0;
    };
    bool ok = save("sample.exe", SampleImage());
    ok &= save("no_sections.exe", PeBuilder().build());
    {
        PeBuilder pe;
        pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
        AddImports(pe, {{"A.dll", {ImportEntry::Ordinal(0xFFFF), ImportEntry::Raw(0x80010010), ImportEntry::Name("f", 3)}},
                        {"A.dll", {}, 1, 2, std::vector<std::uint32_t>{0x77001234}}},
                   0x2000, 0x600);
        ok &= save("odd_imports.exe", pe.build());
    }
    {
        PeBuilder pe;
        pe.addSection({"wrap", 0, 0xFFFFF000, 0x2000, 0x400, 0}).numberOfSections(40);
        ok &= save("truncated_table.exe", pe.fileSize(0x80 + 248 + 60).build());
    }
    {
        // The 64-bit layout: 64-bit entries of each kind, an address above 4 GiB.
        PeBuilder pe = PeBuilder::Pe32Plus();
        pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
        DllSpec a{"A.dll", {ImportEntry::Ordinal(0xFFFF), ImportEntry::Raw(0x8000000000010010ull), ImportEntry::Name("f", 3)}};
        a.iat64 = std::vector<std::uint64_t>{0x00007FF812345678ull};
        AddImports(pe, {a}, 0x2000, 0x600);
        ok &= save("sample64.exe", pe.build());
    }
    {
        // Headers cut short: the loader reads the rest as zeros.
        ok &= save("tiny64.exe", PeBuilder::Pe32Plus().fileSize(0x80 + 200).build());
    }
    {
        // Names, an ordinal-only entry, two names of one entry, a forwarder, an orphan.
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        ExportSpec spec;
        spec.functions = {0x1010, 0x1020, 0, 0x1040, 0};
        spec.forwarders = {{4, "NTDLL.RtlAllocateHeap"}};
        spec.names = {{"Alpha", 0}, {"Beta", 3}, {"Alias", 0}, {"Lost", 7}, {"Fwd", 4}};
        AddExports(pe, spec, 0x2000, 0x600);
        ok &= save("exports.dll", pe.build());
        PeBuilder pe64 = PeBuilder::Pe32Plus();
        pe64.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        AddExports(pe64, spec, 0x2000, 0x600);
        ok &= save("exports64.dll", pe64.build());
    }
    {
        // Counts of 0xFFFFFFFF, a range of the whole image, tables cut by the end of the file.
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        ExportSpec spec;
        spec.functions = {0x1010, 0x1020};
        spec.names = {{"A", 0}, {"B", 0xFFFF}};
        spec.numberOfFunctions = 0xFFFFFFFF;
        spec.numberOfNames = 0xFFFFFFFF;
        spec.directorySize = 0xFFFFFFFF;
        const ExportLayout L = AddExports(pe, spec, 0x2000, 0x600);
        ok &= save("hostile_exports.dll", pe.fileSize(L.sectionRaw + 0x60).build());
    }
    {
        // Delay-load imports (both forms of addresses), base relocations, a
        // load config with its handler table, in both layouts; the 64-bit one
        // with an x64 exception table and guard tables instead.
        for (const korvane::pe::Layout layout : {korvane::pe::Layout::Pe32, korvane::pe::Layout::Pe32Plus}) {
            const bool wide = layout == korvane::pe::Layout::Pe32Plus;
            PeBuilder pe(layout);
            pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
            pe.addSection({".rdata", 0x1000, 0x4000, 0x1000, 0x1400, 0x40000040});
            // .reloc at 0x5000: two blocks, the second with a HIGHADJ and its parameter.
            pe.addSection({".reloc", 0x20, 0x5000, 0x200, 0x1000, 0x42000040});
            const std::uint16_t type = wide ? 0xA000 : 0x3000;
            pe.put32(0x1000, 0x1000).put32(0x1004, 12).put16(0x1008, type | 0x10).put16(0x100A, 0);
            pe.put32(0x100C, 0x2000).put32(0x1010, 14).put16(0x1014, type | 0x20).put16(0x1016, 0x4030).put16(0x1018, 0x1234);
            pe.dataDirectory(5, 0x5000, 26);
            // .rdata at 0x4000: the load config, its tables at 0x4800.
            const std::uint64_t base = wide ? 0x140000000ull : 0x400000;
            const std::uint64_t table = base + 0x4800;
            if (wide) {
                pe.put32(0x1400, 0x140);
                pe.put32(0x1400 + 88, 0x40005000).put32(0x1400 + 92, 0x1);  // SecurityCookie
                pe.put32(0x1400 + 128, static_cast<std::uint32_t>(table)).put32(0x1400 + 132, 0x1);
                pe.put32(0x1400 + 136, 2);                  // GuardCFFunctionCount
                pe.put32(0x1400 + 144, 0x10010500);         // GuardFlags: stride 1
                pe.put32(0x1800, 0x1000).put8(0x1804, 1).put32(0x1805, 0x1010);
                pe.dataDirectory(10, 0x4000, 0x140);
                // .pdata at 0x6000: three entries, the third before the second.
                pe.addSection({".pdata", 0x24, 0x6000, 0x200, 0x1600, 0x40000040});
                const std::uint32_t pdata[] = {0x1000, 0x1010, 0x4900, 0x1050, 0x1060, 0x4900, 0x1020, 0x1030, 0x4900};
                for (std::uint32_t i = 0; i < 9; ++i) pe.put32(0x1600 + 4 * i, pdata[i]);
                pe.dataDirectory(3, 0x6000, 36);
            } else {
                pe.put32(0x1400, 0xC0);
                pe.put32(0x1400 + 60, 0x405000);  // SecurityCookie
                pe.put32(0x1400 + 64, static_cast<std::uint32_t>(table)).put32(0x1400 + 68, 2);
                pe.put32(0x1800, 0x1000).put32(0x1804, 0x1010);
                pe.dataDirectory(10, 0x4000, 0x40);  // smaller than Size, as older linkers wrote it
            }
            // Sections in ascending order, as loaders want them: the delay-load one last.
            DelayDllSpec user{"USER32.dll", {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)}};
            user.bound = user.unload = true;
            DelayDllSpec old{"OLD.dll", {ImportEntry::Name("Legacy", 2)}, 0};
            AddDelayImports(pe, {user, old}, 0x7000, 0x3000);
            pe.nt32(0x50, 0x8000);  // SizeOfImage: the older form's addresses lie within it
            ok &= save(wide ? "directories64.dll" : "directories.exe", pe.build());
        }
    }
    {
        // An ARM64 exception table: packed, a packed fragment and the reserved flag.
        PeBuilder pe = PeBuilder::Pe32Plus();
        pe.nt16(0x04, 0xAA64);
        pe.addSection({".pdata", 0x18, 0x6000, 0x200, 0x400, 0x40000040});
        const std::uint32_t pdata[] = {0x1000, 0x19, 0x1020, 0x1A, 0x1040, 0x3};
        for (std::uint32_t i = 0; i < 6; ++i) pe.put32(0x400 + 4 * i, pdata[i]);
        pe.dataDirectory(3, 0x6000, 24);
        ok &= save("exceptions_arm64.dll", pe.build());
    }
    {
        // Sizes and counts of 0xFFFFFFFF: a relocation block and its
        // directory, a load config, an exception table, a delay-load list
        // without its terminator; each runs into the end of the file.
        PeBuilder pe;
        pe.addSection({".data", 0x1000, 0x1000, 0x200, 0x400, 0xC0000040});
        pe.put32(0x400, 0x1000).put32(0x404, 0xFFFFFFFF).put16(0x408, 0x3000);
        pe.dataDirectory(5, 0x1000, 0xFFFFFFFF);
        pe.put32(0x500, 0xFFFFFFFF);
        pe.dataDirectory(10, 0x1100, 0x40);
        pe.dataDirectory(3, 0x1000, 0xFFFFFFFF);
        pe.put32(0x5E0, 1).put32(0x5E4, 0x11E0).put32(0x5F0, 0x11F8).put32(0x5F8, 0x80000001);
        pe.dataDirectory(13, 0x11E0, 0xFFFFFFFF);
        ok &= save("hostile_directories.exe", pe.fileSize(0x600).build());
    }
        return ok ? 0 : 1;
}
