#pragma once
// The sizes every benchmark family runs over, growing by factors of 10, as
// lists (korvane_write_peer_images writes an image of each) and as the
// benchmarks' arguments.

#include <benchmark/benchmark.h>

#include <algorithm>

namespace korvane::bench {

// Sections 1 to 65,535, the most a file header can count.
inline constexpr int kSectionCounts[] = {1, 10, 100, 1000, 10000, 65535};
inline void SectionCounts(benchmark::internal::Benchmark* b) {
    for (int n : kSectionCounts) b->Arg(n);
}

// Functions in one DLL, 10 to 65,535 (a lookup table longer than that is cut).
inline constexpr int kRowCounts[] = {10, 100, 1000, 10000, 65535};
inline void RowCounts(benchmark::internal::Benchmark* b) {
    for (int n : kRowCounts) b->Arg(n);
}

// Imported functions 10 to 1,000,000, about 1,000 to a DLL (1 to 1,000 DLLs).
inline constexpr int kMostFunctions = 1'000'000;
inline int DllsFor(int functions) { return std::max(1, functions / 1000); }
inline void ImportShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"functions", "dlls"});
    for (int functions = 10; functions <= kMostFunctions; functions *= 10) b->Args({functions, DllsFor(functions)});
}

// The same functions spread over few or many DLLs.
struct ImportShape {
    int functions;
    int dlls;
};
inline constexpr ImportShape kSpreadShapes[] = {{100'000, 100}, {100'000, 1'000}, {300'000, 30}};
inline void SpreadShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"functions", "dlls"});
    for (const ImportShape& s : kSpreadShapes) b->Args({s.functions, s.dlls});
}

// Exported names 10 to 1,000,000.
inline constexpr int kMostExports = 1'000'000;
inline void ExportCounts(benchmark::internal::Benchmark* b) {
    for (int n = 10; n <= kMostExports; n *= 10) b->Arg(n);
}

// Resource leaves 10 to 100,000.
inline constexpr int kMostResources = 100'000;
inline void ResourceCounts(benchmark::internal::Benchmark* b) {
    for (int n = 10; n <= kMostResources; n *= 10) b->Arg(n);
}

// Files (or one section) of 1 MiB to 1 GiB.
inline constexpr int kFileSizesMiB[] = {1, 10, 100, 1000};
inline void FileSizesMiB(benchmark::internal::Benchmark* b) {
    for (int n : kFileSizesMiB) b->Arg(n);
}

// Base relocations 1,000 to 1,000,000.
inline void RelocationCounts(benchmark::internal::Benchmark* b) {
    for (int n = 1000; n <= 1'000'000; n *= 10) b->Arg(n);
}

// RUNTIME_FUNCTION entries (and guarded functions) 1,000 to 1,000,000.
inline void RuntimeFunctionCounts(benchmark::internal::Benchmark* b) {
    for (int n = 1000; n <= 1'000'000; n *= 10) b->Arg(n);
}

// About as many exports as ntdll.dll has.
inline constexpr int kNtdllExports = 2500;

}  // namespace korvane::bench
