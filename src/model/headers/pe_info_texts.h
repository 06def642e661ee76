#pragma once
// What the "PE Info" page shows, decided from the NT headers copy alone.

#include <array>
#include <cstdint>
#include <string>

#include "pe/headers.h"
#include "resources/control_ids.h"

namespace korvane::views {

// The processor text for FileHeader.Machine. In a PE32 image anything
// unknown reads as a 386; a PE32+ image names its 64-bit machines and says
// "unknown machine" of any other.
std::string MachineText(std::uint16_t machine, pe::Layout layout = pe::Layout::Pe32);

// "%08X" of ImageBase, or "%016X" of a PE32+ image's 64-bit one.
std::string ImageBaseText(const pe::NtHeaders& nt);

// The page's ten edits, in fill order.
inline constexpr std::array<int, 10> kPeInfoFieldIds = {
    ids::kMachine,          ids::kNumberOfSections, ids::kSizeOfOptionalHeader, ids::kCharacteristics, ids::kEntryPoint,
    ids::kSectionAlignment, ids::kFileAlignment,    ids::kSizeOfImage,          ids::kSizeOfHeaders,   ids::kImageBase,
};

struct PeInfoText {
    int controlId;
    std::string text;
};

// The ten (control, text) pairs in the order the page sets them: the four
// file-header fields, then the six optional-header fields. Values are shown
// as stored, 16-bit ones widened with zeros.
std::array<PeInfoText, 10> PeInfoTexts(const pe::NtHeaders& nt);

}  // namespace korvane::views
