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
    return ok ? 0 : 1;
}
