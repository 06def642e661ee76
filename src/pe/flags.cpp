#include "pe/flags.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace korvane::pe {

namespace {

constexpr Bit kFileBits[] = {
    {0x0001, "RELOCS_STRIPPED"},
    {0x0002, "EXECUTABLE_IMAGE"},
    {0x0004, "LINE_NUMS_STRIPPED"},
    {0x0008, "LOCAL_SYMS_STRIPPED"},
    {0x0010, "AGGRESSIVE_WS_TRIM"},
    {0x0020, "LARGE_ADDRESS_AWARE"},
    {0x0080, "BYTES_REVERSED_LO"},
    {0x0100, "32BIT_MACHINE"},
    {0x0200, "DEBUG_STRIPPED"},
    {0x0400, "REMOVABLE_RUN_FROM_SWAP"},
    {0x0800, "NET_RUN_FROM_SWAP"},
    {0x1000, "SYSTEM"},
    {0x2000, "DLL"},
    {0x4000, "UP_SYSTEM_ONLY"},
    {0x8000, "BYTES_REVERSED_HI"},
};

constexpr Bit kDllBits[] = {
    {0x0020, "HIGH_ENTROPY_VA"}, {0x0040, "DYNAMIC_BASE"},          {0x0080, "FORCE_INTEGRITY"},
    {0x0100, "NX_COMPAT"},       {0x0200, "NO_ISOLATION"},          {0x0400, "NO_SEH"},
    {0x0800, "NO_BIND"},         {0x1000, "APPCONTAINER"},          {0x2000, "WDM_DRIVER"},
    {0x4000, "GUARD_CF"},        {0x8000, "TERMINAL_SERVER_AWARE"},
};

constexpr Bit kSectionBits[] = {
    {0x00000008, "TYPE_NO_PAD"},
    {0x00000020, "CNT_CODE"},
    {0x00000040, "CNT_INITIALIZED_DATA"},
    {0x00000080, "CNT_UNINITIALIZED_DATA"},
    {0x00000100, "LNK_OTHER"},
    {0x00000200, "LNK_INFO"},
    {0x00000800, "LNK_REMOVE"},
    {0x00001000, "LNK_COMDAT"},
    {0x00008000, "GPREL"},
    {0x00020000, "MEM_PURGEABLE"},
    {0x00040000, "MEM_LOCKED"},
    {0x00080000, "MEM_PRELOAD"},
    {0x01000000, "LNK_NRELOC_OVFL"},
    {0x02000000, "MEM_DISCARDABLE"},
    {0x04000000, "MEM_NOT_CACHED"},
    {0x08000000, "MEM_NOT_PAGED"},
    {0x10000000, "MEM_SHARED"},
    {0x20000000, "MEM_EXECUTE"},
    {0x40000000, "MEM_READ"},
    {0x80000000, "MEM_WRITE"},
};

constexpr Bit kClrBits[] = {
    {0x00000001, "ILONLY"},           {0x00000002, "32BITREQUIRED"},     {0x00000004, "IL_LIBRARY"},
    {0x00000008, "STRONGNAMESIGNED"}, {0x00000010, "NATIVE_ENTRYPOINT"}, {0x00010000, "TRACKDEBUGDATA"},
    {0x00020000, "32BITPREFERRED"},
};

std::string UnknownBits(std::uint32_t bits, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "unknown bits 0x%0*X", digits, bits);
    return text;
}

std::vector<std::string> Names(std::uint32_t value, std::span<const Bit> bits, int digits,
                               std::uint32_t alignField = 0) {
    std::vector<std::string> names;
    std::uint32_t left = value;
    for (const auto& [bit, name] : bits) {
        if (alignField && bit > alignField && (value & alignField)) {
            // 1 to 14 in the field name an alignment of 2^(n-1) bytes; 15 names nothing.
            const std::uint32_t n = (value & alignField) >> 20;
            if (n <= 14) {
                names.push_back("ALIGN_" + std::to_string(1u << (n - 1)) + "BYTES");
                left &= ~alignField;
            }
            alignField = 0;
        }
        if (value & bit) {
            names.emplace_back(name);
            left &= ~bit;
        }
    }
    if (left) names.push_back(UnknownBits(left, digits));
    return names;
}

std::string Joined(const std::vector<std::string>& names, std::string_view between) {
    std::string text;
    for (const std::string& n : names) {
        if (!text.empty()) text += between;
        text += n;
    }
    return text;
}

}  // namespace

std::vector<std::string> BitNames(std::uint32_t value, std::span<const Bit> bits, int digits) {
    return Names(value, bits, digits);
}

std::vector<std::string> FileCharacteristicsNames(std::uint16_t value) { return Names(value, kFileBits, 4); }

std::vector<std::string> DllCharacteristicsNames(std::uint16_t value) { return Names(value, kDllBits, 4); }

std::vector<std::string> SectionCharacteristicsNames(std::uint32_t value) {
    return Names(value, kSectionBits, 8, 0x00F00000);
}

std::vector<std::string> ClrFlagsNames(std::uint32_t value) { return Names(value, kClrBits, 8); }

std::string FlagNamesText(const std::vector<std::string>& names) { return Joined(names, "\n"); }

std::string FlagNamesLine(const std::vector<std::string>& names) { return Joined(names, ", "); }

}  // namespace korvane::pe
