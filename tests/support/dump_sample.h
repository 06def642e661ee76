#pragma once
// One image for korvane-dump's tests, shown both by the pages and by the dump:
// names with hints, an ordinal, a bound address table, a DLL without
// functions, a DLL name given twice and a name with a byte above 0x7F.

#include <string>
#include <vector>

#include "dump/dump_walk.h"
#include "dump/json_printer.h"
#include "dump/output.h"
#include "dump/text_printer.h"
#include "support/pe_builder.h"

namespace korvane::test {

// In either layout: the PE32+ one has its 64-bit entries, a bound address
// above 4 GiB and an ImageBase above 4 GiB.
inline std::vector<std::uint8_t> DumpSampleImage(pe::Layout layout = pe::Layout::Pe32) {
    PeBuilder pe(layout);
    pe.addSection({".text", 0x1A1C, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({"r\xE9sum\xE9", 0x100, 0x2000, 0x200, 0x600, 0x40000040});
    pe.nt32(0x28, 0x1010);  // AddressOfEntryPoint, inside .text
    DllSpec user{"USER32.dll",
                 {ImportEntry::Name("MessageBoxA", 0x1BD), ImportEntry::Ordinal(16)},
                 0,
                 0xFFFFFFFF,
                 std::vector<std::uint32_t>{0x77D50000}};
    user.iat64 = std::vector<std::uint64_t>{0x00007FFA77D50000ull};
    AddImports(
        pe,
        {{"KERNEL32.dll", {ImportEntry::Name("ExitProcess", 5), ImportEntry::Name("GetModuleHandleA", 7)}, 0x11, 0x22},
         user,
         {"empty.dll", {}},
         {"KERNEL32.dll", {ImportEntry::Name("Sleep", 9)}, 0x33},
         {"caf\xE9.dll", {ImportEntry::Name("na\xEFve", 1)}}},
        0x3000, 0x1000);
    return pe.build();
}

// Exports for the same tests: names, an ordinal-only entry, two names of
// one entry, a forwarder, an orphaned name, an unused entry, and a name
// needing escapes.
inline std::vector<std::uint8_t> ExportSampleImage(pe::Layout layout = pe::Layout::Pe32) {
    ExportSpec spec;
    spec.dllName = "SAMPLE.dll";
    spec.base = 2;
    spec.timeDateStamp = 0x5F5E0FF0;
    spec.majorVersion = 1;
    spec.functions = {0x1010, 0x1020, 0, 0x1040, 0};
    spec.forwarders = {{4, "NTDLL.RtlAllocateHeap"}};
    spec.names = {{"Alpha", 0}, {"Beta", 3}, {"Alias", 0}, {"Lost", 7}, {"new\nline", 4}};
    PeBuilder pe(layout);
    pe.addSection({".text", 0x1000, 0x1000, 0x1000, 0x400, 0x60000020});
    AddExports(pe, spec);
    return pe.build();
}

// What korvane-dump prints for `path`, in either format.
inline std::string DumpOutput(const std::string& path, bool json, unsigned parts = dump::AllParts()) {
    dump::Output out;
    if (json) {
        dump::JsonPrinter printer(out);
        dump::DumpFile(path, parts, printer);
        printer.finish();
    } else {
        dump::TextPrinter printer(out);
        dump::DumpFile(path, parts, printer);
        printer.finish();
    }
    return out.str();
}

}  // namespace korvane::test
