// Writes the fuzzer's seed images, made with the test PE builder, into the
// folder given on the command line.

#include <cstdio>
#include <string>

#include "support/directory_builder.h"
#include "support/pe_builder.h"
#include "support/resource_builder.h"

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
        AddImports(pe,
                   {{"A.dll", {ImportEntry::Ordinal(0xFFFF), ImportEntry::Raw(0x80010010), ImportEntry::Name("f", 3)}},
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
        DllSpec a{"A.dll",
                  {ImportEntry::Ordinal(0xFFFF), ImportEntry::Raw(0x8000000000010010ull), ImportEntry::Name("f", 3)}};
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
        // Resources: version information, a manifest, a string table and an icon group.
        PeBuilder pe;
        pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
        VersionSpec version;
        version.tables = {{"040904b0", {{"CompanyName", "Korvane"}, {"FileVersion", "1.2.3.4"}}}};
        version.translations = {{0x409, 1200}};
        const std::string manifest =
            "<assembly><trustInfo><security><requestedPrivileges><requestedExecutionLevel level='asInvoker'/>"
            "</requestedPrivileges></security></trustInfo></assembly>";
        std::vector<std::uint8_t> strings;
        for (int i = 0; i < 16; ++i) {
            const auto text = i == 3 ? Utf16("three", false) : std::vector<std::uint8_t>();
            strings.push_back(static_cast<std::uint8_t>(text.size() / 2));
            strings.push_back(0);
            strings.insert(strings.end(), text.begin(), text.end());
        }
        std::vector<std::uint8_t> icon(40 + 16 * 16 * 4 + 16 * 4, 0);
        icon[0] = 40, icon[4] = 16, icon[8] = 32, icon[12] = 1, icon[14] = 32;
        const std::vector<std::uint8_t> group = {0,
                                                 0,
                                                 1,
                                                 0,
                                                 1,
                                                 0,
                                                 16,
                                                 16,
                                                 0,
                                                 0,
                                                 1,
                                                 0,
                                                 32,
                                                 0,
                                                 static_cast<std::uint8_t>(icon.size()),
                                                 static_cast<std::uint8_t>(icon.size() >> 8),
                                                 0,
                                                 0,
                                                 1,
                                                 0};
        AddResources(pe,
                     {{ResKey::Id(16), ResKey::Id(1), 0x409, VersionInfoBytes(version)},
                      {ResKey::Id(24), ResKey::Id(1), 0x409, {manifest.begin(), manifest.end()}},
                      {ResKey::Id(6), ResKey::Id(1), 0x409, strings},
                      {ResKey::Id(3), ResKey::Id(1), 0x409, icon},
                      {ResKey::Id(14), ResKey::Name("MAINICON"), 0x409, group}},
                     0x3000, 0x800);
        ok &= save("resources.exe", pe.build());
    }
    ok &= save("directories.exe", DirectoriesImage().build());
    ok &= save("directories64.dll", DirectoriesImage64().build());
    {
        // Every word before the NT headers "Rich"; a debug directory of
        // 0xFFFFFFFF bytes whose entry points at itself; TLS callbacks with
        // no terminator; stream headers counted 0xFFFF with a name that never
        // ends; a certificate table of 0xFFFFFFFF bytes.
        PeBuilder pe;
        pe.lfanew(0x200);
        for (std::uint32_t at = 0x40; at < 0x200; at += 4) pe.put32(at, 0x68636952);
        pe.addSection({".text", 0x1000, 0x2000, 0x1000, 0x400, 0x60000020});
        PutDebugEntry(pe, 0x400, 2, 28, 0x2000, 0x400);
        pe.put32(0x400, 0x53445352);
        pe.dataDirectory(6, 0x2000, 0xFFFFFFFF);
        pe.put32(0x800, 0x402000).put32(0x804, 0x402000).put32(0x808, 0x402000).put32(0x80C, 0x402C00);
        pe.dataDirectory(9, 0x2400, 24);
        for (std::uint32_t at = 0xC00; at < 0x1400; at += 4) pe.put32(at, 0x402000);
        PutClrHeader(pe, 0x900, 0x2600, 0xFFFFFFFF);
        PutMetadata(pe, 0xA00, 0xFFFF, false);
        pe.dataDirectory(14, 0x2500, 72);
        pe.dataDirectory(4, 0x1000, 0xFFFFFFFF);
        ok &= save("hostile_directories.exe", pe.build());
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
            pe.put32(0x100C, 0x2000)
                .put32(0x1010, 14)
                .put16(0x1014, type | 0x20)
                .put16(0x1016, 0x4030)
                .put16(0x1018, 0x1234);
            pe.dataDirectory(5, 0x5000, 26);
            // .rdata at 0x4000: the load config, its tables at 0x4800.
            const std::uint64_t base = wide ? 0x140000000ull : 0x400000;
            const std::uint64_t table = base + 0x4800;
            if (wide) {
                pe.put32(0x1400, 0x140);
                pe.put32(0x1400 + 88, 0x40005000).put32(0x1400 + 92, 0x1);  // SecurityCookie
                pe.put32(0x1400 + 128, static_cast<std::uint32_t>(table)).put32(0x1400 + 132, 0x1);
                pe.put32(0x1400 + 136, 2);           // GuardCFFunctionCount
                pe.put32(0x1400 + 144, 0x10010500);  // GuardFlags: stride 1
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
            ok &= save(wide ? "tables64.dll" : "tables.exe", pe.build());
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
        ok &= save("hostile_tables.exe", pe.fileSize(0x600).build());
    }
    return ok ? 0 : 1;
}
