#!/usr/bin/env bash
# Builds Korvane and runs the whole test suite: the ordinary build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded
# fuzzing run over the core.
set -euo pipefail
# ctest's own count, from "100% tests passed, 0 tests failed out of N".
count() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${KORVANE_JOBS:-$(nproc)}
fuzz_seconds=${KORVANE_FUZZ_SECONDS:-180}

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure | tee build/ctest.log

echo "== tests under ASan + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure | tee build-asan/ctest.log

echo "== fuzzing the core for ${fuzz_seconds}s"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_UI=OFF -DKORVANE_TESTS=OFF -DKORVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz_jobs=$(( jobs > 1 ? jobs / 2 : 1 ))
# Findings are written to build-fuzz/findings; any crash fails the run.
mkdir -p build-fuzz/findings
build-fuzz/fuzz/korvane_fuzz -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/findings/ "$work" fuzz/corpus 2>&1 | tail -n 25
echo "fuzzing: no crash in ${fuzz_seconds}s"
plain=$(count build/ctest.log)
sanitized=$(count build-asan/ctest.log)
echo "tests: $((plain + sanitized)) passed, 0 failed"
