#pragma once
// The image the diff's pairs are made from, each part a knob: a pair is two
// of these that differ in one knob (or in bytes patched after the build).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/pe_builder.h"
#include "support/resource_builder.h"

namespace korvane::test {

struct DiffImage {
    pe::Layout layout = pe::Layout::Pe32;
    std::uint32_t timeDateStamp = 0x5E000000;
    std::uint32_t checkSum = 0x00012345;
    std::uint32_t stackReserve = 0x00100000;
    std::uint16_t dllCharacteristics = 0x0040;  // DYNAMIC_BASE
    // .text and .data, 0x200 raw bytes each; a data directory (Debug) points into .data.
    std::string dataName = ".data";
    std::uint32_t dataVa = 0x2000, dataRaw = 0x600;
    std::uint32_t debugRva = 0x2010;
    bool dataLast = false;  // .data last in the section table (where it lies above the others)
    std::vector<std::uint8_t> text, data;
    std::vector<DllSpec> dlls;
    ExportSpec exports;
    std::vector<ResLeaf> resources;
    std::uint32_t resourceTimeDateStamp = 0x5E000000;
    // More sections, each with its raw bytes (filled with 0xCC).
    std::vector<SectionSpec> extraSections;
    std::vector<std::uint8_t> overlay;
    // The debug directory's entry as a CodeView (RSDS) record in .data,
    // instead of the bytes .data holds there, and more entries after it.
    struct CodeView {
        std::uint32_t timeDateStamp = 0x5E000000;
        std::array<std::uint8_t, 16> guid{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                          0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};
        std::uint32_t age = 1;
        std::string pdbPath = "C:\\build\\test.pdb";
        std::vector<std::uint32_t> moreTypes;  // entries of these types, their data 8 bytes each
    };
    std::optional<CodeView> codeView;
    // The certificate table after the last section (before the overlay):
    // one WIN_CERTIFICATE (PKCS #7) of each, padded to 8 bytes.
    std::vector<std::vector<std::uint8_t>> certificates;

    DiffImage();
};

// The RT_STRING block of strings 0 to 15: `strings` from ID 0 on, the rest empty.
std::vector<std::uint8_t> StringBlockBytes(const std::vector<std::string>& strings);

std::vector<std::uint8_t> BuildDiffImage(const DiffImage& image);

}  // namespace korvane::test
