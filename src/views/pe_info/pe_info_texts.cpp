#include "views/pe_info/pe_info_texts.h"

#include "image/byte_view.h"
#include "image/number_text.h"
#include "resources/control_ids.h"

namespace korvane::views {

std::string MachineText(std::uint16_t machine) {
    switch (machine) {
    case 0x14D:
        return "14D-INTEL 80486 or better";
    case 0x14E:
        return "14E-INTEL Pentium or better";
    default:
        return "14C-INTEL 80386 or better";
    }
}

std::array<PeInfoText, 10> PeInfoTexts(const std::array<std::uint8_t, pe::kNtHeadersSize>& ntHeaders) {
    const std::uint8_t* nt = ntHeaders.data();
    const auto h16 = [nt](std::uint32_t offset) { return Hex8(LoadU16(nt + offset)); };
    const auto h32 = [nt](std::uint32_t offset) { return Hex8(LoadU32(nt + offset)); };
    return {{
        {ids::kMachine, MachineText(LoadU16(nt + pe::kMachine))},
        {ids::kNumberOfSections, h16(pe::kNumberOfSections)},
        {ids::kSizeOfOptionalHeader, h16(pe::kSizeOfOptionalHeader)},
        {ids::kCharacteristics, h16(pe::kFileCharacteristics)},
        {ids::kEntryPoint, h32(pe::kAddressOfEntryPoint)},
        {ids::kSectionAlignment, h32(pe::kSectionAlignment)},
        {ids::kFileAlignment, h32(pe::kFileAlignment)},
        {ids::kSizeOfImage, h32(pe::kSizeOfImage)},
        {ids::kSizeOfHeaders, h32(pe::kSizeOfHeaders)},
        {ids::kImageBase, h32(pe::kImageBase)},
    }};
}

}  // namespace korvane::views
