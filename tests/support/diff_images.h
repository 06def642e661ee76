#pragma once
// The image the diff's pairs are made from, each part a knob: a pair is two
// of these that differ in one knob (or in bytes patched after the build).

#include <cstdint>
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

    DiffImage();
};

// The RT_STRING block of strings 0 to 15: `strings` from ID 0 on, the rest empty.
std::vector<std::uint8_t> StringBlockBytes(const std::vector<std::string>& strings);

std::vector<std::uint8_t> BuildDiffImage(const DiffImage& image);

}  // namespace korvane::test
