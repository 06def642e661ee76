#include "model/headers/pe_info_texts.h"

#include <cstdio>

#include "pe/number_text.h"
#include "resources/control_ids.h"

namespace korvane::views {

std::string MachineText(std::uint16_t machine, pe::Layout layout) {
    if (layout == pe::Layout::Pe32Plus) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", machine);
        switch (machine) {
        case 0x8664:
            return std::string(hex) + "-AMD64 (x64)";
        case 0xAA64:
            return std::string(hex) + "-ARM64";
        case 0x200:
            return std::string(hex) + "-Intel Itanium";
        case 0xA641:
            return std::string(hex) + "-ARM64EC";
        default:
            return std::string(hex) + "-unknown machine";
        }
    }
    switch (machine) {
    case 0x14D:
        return "14D-INTEL 80486 or better";
    case 0x14E:
        return "14E-INTEL Pentium or better";
    default:
        return "14C-INTEL 80386 or better";
    }
}

std::string ImageBaseText(const pe::NtHeaders& nt) {
    std::string text;
    AssignHex(text, nt.optional.imageBase, nt.traits().hexDigits);
    return text;
}

std::array<PeInfoText, 10> PeInfoTexts(const pe::NtHeaders& nt) {
    const pe::FileHeader& f = nt.file;
    const pe::OptionalHeader& o = nt.optional;
    return {{
        {ids::kMachine, MachineText(f.machine, nt.layout)},
        {ids::kNumberOfSections, Hex8(f.numberOfSections)},
        {ids::kSizeOfOptionalHeader, Hex8(f.sizeOfOptionalHeader)},
        {ids::kCharacteristics, Hex8(f.characteristics)},
        {ids::kEntryPoint, Hex8(o.addressOfEntryPoint)},
        {ids::kSectionAlignment, Hex8(o.sectionAlignment)},
        {ids::kFileAlignment, Hex8(o.fileAlignment)},
        {ids::kSizeOfImage, Hex8(o.sizeOfImage)},
        {ids::kSizeOfHeaders, Hex8(o.sizeOfHeaders)},
        {ids::kImageBase, ImageBaseText(nt)},
    }};
}

}  // namespace korvane::views
