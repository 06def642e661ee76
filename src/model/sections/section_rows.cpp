#include "model/sections/section_rows.h"

#include "pe/number_text.h"

namespace korvane::views {

SectionRow FormatSectionRow(const pe::SectionHeader& h) {
    return {
        std::string(h.nameText()), Hex8(h.virtualSize),      Hex8(h.virtualAddress),
        Hex8(h.sizeOfRawData),     Hex8(h.pointerToRawData), Hex8(h.characteristics),
    };
}

}  // namespace korvane::views
