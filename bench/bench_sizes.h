#pragma once
// The sizes every benchmark family runs over, growing by factors of 10.

#include <benchmark/benchmark.h>

#include <algorithm>

namespace korvane::bench {

// Sections 1 to 65,535, the most a file header can count.
inline void SectionCounts(benchmark::internal::Benchmark* b) {
    for (int n : {1, 10, 100, 1000, 10000, 65535}) b->Arg(n);
}

// Functions in one DLL, 10 to 65,535 (a lookup table longer than that is cut).
inline void RowCounts(benchmark::internal::Benchmark* b) {
    for (int n : {10, 100, 1000, 10000, 65535}) b->Arg(n);
}

// Imported functions 10 to 1,000,000, about 1,000 to a DLL (1 to 1,000 DLLs).
inline void ImportShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"functions", "dlls"});
    for (int functions = 10; functions <= 1'000'000; functions *= 10)
        b->Args({functions, std::max(1, functions / 1000)});
}

// Exported names 10 to 1,000,000.
inline void ExportCounts(benchmark::internal::Benchmark* b) {
    for (int n = 10; n <= 1'000'000; n *= 10) b->Arg(n);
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
