#pragma once
// Large images for the benchmarks, written straight into memory or onto disk
// (the test builder is made for small exact cases, not for millions of entries).

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::bench {

// `sections` section headers, each with 0x200 bytes of raw data.
std::vector<std::uint8_t> ManySections(std::uint32_t sections);

// `functions` imports by name spread evenly over `dlls` DLLs (the last DLL
// takes the remainder), all in one ".idata" section.
std::vector<std::uint8_t> ManyImports(std::uint32_t dlls, std::uint32_t functions);

// A file of `size` bytes whose first bytes are a small image and the rest a hole.
std::string SparseImageFile(const std::string& dir, std::uint64_t size);

// Peak resident memory of this process so far, in MiB.
double PeakRssMiB();

}  // namespace korvane::bench
