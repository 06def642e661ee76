#pragma once
// Large images for the benchmarks, written straight into memory or onto disk
// (the test builder is made for small exact cases, not for millions of
// entries), and the process's peak memory.

#include <cstdint>
#include <string>
#include <vector>

#include "pe/layout.h"

namespace korvane::bench {

// Every image comes in either layout: a PE32+ one has its 264 bytes of NT
// headers, its 64-bit ImageBase and 64-bit lookup and address tables.

// `sections` section headers, each with 0x200 bytes of raw data.
std::vector<std::uint8_t> ManySections(std::uint32_t sections, pe::Layout layout = pe::Layout::Pe32);

// `functions` imports spread evenly over `dlls` DLLs (the last DLL takes the
// remainder, so it is the largest), all in one ".idata" section. Every tenth
// import is by ordinal, the others by name.
std::vector<std::uint8_t> ManyImports(std::uint32_t dlls, std::uint32_t functions,
                                      pe::Layout layout = pe::Layout::Pe32);

// `descriptors` descriptors all naming one DLL and one lookup table of
// `entries` entries that fills the rest of the file: the walk's limits must
// keep the work near the size of the file.
std::vector<std::uint8_t> Amplifier(std::uint32_t descriptors, std::uint32_t entries);

// `exports` exported names in one ".edata" section, sorted as linkers sort
// them. A 16-bit ordinal-table entry names at most 65,536 address-table
// entries, so past that many the names share entries, neighbours naming one
// entry (one name each up to there); every eighth entry is a forwarder.
std::vector<std::uint8_t> ManyExports(std::uint32_t exports);

// `leaves` RT_RCDATA resources, one name (an ID) each with one language and
// 16 bytes of data, in one ".rsrc" section, and a version resource.
std::vector<std::uint8_t> ManyResources(std::uint32_t leaves);

// `entries` base relocations in blocks of 256 (one block a 4 KiB page, an
// entry every 16 bytes: HIGHLOW in PE32, DIR64 in PE32+), the last block
// taking the rest, in one ".reloc" section.
std::vector<std::uint8_t> ManyRelocations(std::uint32_t entries, pe::Layout layout = pe::Layout::Pe32);

// `functions` delay-loaded imports spread over `dlls` DLLs as ManyImports
// spreads its own (every tenth by ordinal), each DLL with its module handle,
// name table and address table, all in one ".didat" section.
std::vector<std::uint8_t> ManyDelayImports(std::uint32_t dlls, std::uint32_t functions,
                                           pe::Layout layout = pe::Layout::Pe32);

// A PE32+ x64 image with `functions` RUNTIME_FUNCTION entries in ".pdata",
// sorted, and a load config of 0x140 bytes whose Control Flow Guard table
// lists the same functions (GuardFlags' stride 1).
std::vector<std::uint8_t> ManyRuntimeFunctions(std::uint32_t functions);

// The name ManyImports gives DLL `index`.
std::string DllName(std::uint32_t index);

// A directory of its own under the system's temporary directory, removed
// with everything in it when the process ends.
const std::string& BenchDir();

// Writes `bytes` as BenchDir()/name and returns the path.
std::string WriteImageFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// A file of `size` bytes in BenchDir() whose first bytes are a small image
// (10 DLLs, 100 functions, one section) and the rest a hole.
std::string SparseImageFile(std::uint64_t size, pe::Layout layout = pe::Layout::Pe32);

// The first 0x400 bytes of OneLargeSectionFile(rawSize): the headers and
// the one section's header.
std::vector<std::uint8_t> OneLargeSectionHead(std::uint32_t rawSize);

// A file in BenchDir() with one section of `rawSize` bytes from 0x400 on, a
// hole on disk: what a dump of a large section reads.
std::string OneLargeSectionFile(std::uint32_t rawSize);

// Forgets the peak memory so far (building the image), where the kernel lets
// a process do that, so the peak reported is that of the work measured.
void ResetPeakMemory();

// Peak resident memory of this process, in MiB, since the last reset.
double PeakRssMiB();

}  // namespace korvane::bench
