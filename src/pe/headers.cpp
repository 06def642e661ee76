#include "pe/headers.h"

#include "pe/byte_view.h"

namespace korvane::pe {

const std::array<DataDirectoryName, kDataDirectoryEntries> kDataDirectoryNames = {{
    {"Export", "Export Table"},
    {"Import", "Import Table"},
    {"Resource", "Resource Table"},
    {"Exception", "Exception Table"},
    {"Certificate", "Certificate Table"},
    {"BaseRelocation", "Base Relocation Table"},
    {"Debug", "Debug"},
    {"Architecture", "Architecture"},
    {"GlobalPtr", "Global Ptr"},
    {"TLS", "TLS Table"},
    {"LoadConfig", "Load Config Table"},
    {"BoundImport", "Bound Import"},
    {"IAT", "IAT"},
    {"DelayImport", "Delay Import Descriptor"},
    {"CLRRuntimeHeader", "CLR Runtime Header"},
    {"Reserved", "Reserved"},
}};

DosHeader DecodeDosHeader(std::span<const std::uint8_t, kDosHeaderSize> bytes) {
    return {LoadU16(bytes.data()), LoadU32(bytes.data() + kLfanewOffset)};
}

NtHeaders DecodeNtHeaders(std::span<const std::uint8_t> copy, Layout layout) {
    const LayoutTraits& t = Traits(layout);
    // The copy is whole for its layout: these loads stay inside it.
    NtHeaders h;
    h.layout = layout;
    if (copy.size() < t.ntHeadersSize) return h;
    const std::uint8_t* nt = copy.data();
    const auto u8 = [nt](std::uint32_t at) { return nt[at]; };
    const auto u16 = [nt](std::uint32_t at) { return LoadU16(nt + at); };
    const auto u32 = [nt](std::uint32_t at) { return LoadU32(nt + at); };
    const auto u64 = [nt](std::uint32_t at) { return LoadU64(nt + at); };
    const bool wide = layout == Layout::Pe32Plus;
    // The stack and heap sizes are words of the layout.
    const auto word = [&](std::uint32_t index) {
        const std::uint32_t at = kSizeOfStackReserve + index * (wide ? 8 : 4);
        return wide ? u64(at) : std::uint64_t{u32(at)};
    };

    h.signature = u32(kSignature);
    h.file = {u16(kMachine),         u16(kNumberOfSections),     u32(kTimeDateStamp),      u32(kPointerToSymbolTable),
              u32(kNumberOfSymbols), u16(kSizeOfOptionalHeader), u16(kFileCharacteristics)};

    OptionalHeader& o = h.optional;
    o.magic = u16(kOptionalMagic);
    o.majorLinkerVersion = u8(0x1A);
    o.minorLinkerVersion = u8(0x1B);
    o.sizeOfCode = u32(0x1C);
    o.sizeOfInitializedData = u32(0x20);
    o.sizeOfUninitializedData = u32(0x24);
    o.addressOfEntryPoint = u32(kAddressOfEntryPoint);
    o.baseOfCode = u32(kBaseOfCode);
    o.baseOfData = wide ? 0 : u32(kBaseOfData);
    o.imageBase = wide ? u64(t.imageBaseOffset) : u32(t.imageBaseOffset);
    o.sectionAlignment = u32(kSectionAlignment);
    o.fileAlignment = u32(kFileAlignment);
    o.majorOperatingSystemVersion = u16(0x40);
    o.minorOperatingSystemVersion = u16(0x42);
    o.majorImageVersion = u16(0x44);
    o.minorImageVersion = u16(0x46);
    o.majorSubsystemVersion = u16(0x48);
    o.minorSubsystemVersion = u16(0x4A);
    o.win32VersionValue = u32(0x4C);
    o.sizeOfImage = u32(kSizeOfImage);
    o.sizeOfHeaders = u32(kSizeOfHeaders);
    o.checkSum = u32(kCheckSum);
    o.subsystem = u16(kSubsystem);
    o.dllCharacteristics = u16(kDllCharacteristics);
    o.sizeOfStackReserve = word(0);
    o.sizeOfStackCommit = word(1);
    o.sizeOfHeapReserve = word(2);
    o.sizeOfHeapCommit = word(3);
    o.loaderFlags = u32(t.dataDirectoryOffset - 8);
    o.numberOfRvaAndSizes = u32(t.dataDirectoryOffset - 4);

    for (std::uint32_t i = 0; i < kDataDirectoryEntries; ++i) {
        const std::uint32_t at = t.dataDirectoryOffset + i * kDataDirectoryEntrySize;
        h.dataDirectories[i] = {u32(at), u32(at + 4)};
    }
    return h;
}

}  // namespace korvane::pe
