#!/usr/bin/env bash
# Builds Korvane and runs the whole test suite: the ordinary build, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded
# fuzzing run over the core. With CI set (CI runs with CI=true) every warning
# fails the build.
#   bash scripts/test.sh           the whole run
#   bash scripts/test.sh --quick   the ordinary build and its fast tests only
#                                  (no sanitizers, fuzzing, screens, install or limits)
set -euo pipefail
quick=0
case ${1:-} in
    --quick) quick=1 ;;
    "") ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac
# ctest's own count, from "100% tests passed, 0 tests failed out of N".
count() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${KORVANE_JOBS:-$(nproc)}
fuzz_seconds=${KORVANE_FUZZ_SECONDS:-180}
werror=-DKORVANE_WERROR=$([ -n "${CI:-}" ] && echo ON || echo OFF)

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$werror" >/dev/null
cmake --build build -j"$jobs"
if [ "$quick" = 1 ]; then
    # The labels of tests/CMakeLists.txt that take seconds and need no screen.
    ctest --test-dir build -j"$jobs" --output-on-failure -L '^(core|schema|fuzz|peers|ui|python)$' | tee build/ctest.log
    echo "tests: $(count build/ctest.log) passed, 0 failed (quick: no sanitizers, fuzzing, screens, install or limits)"
    exit 0
fi
ctest --test-dir build -j"$jobs" --output-on-failure | tee build/ctest.log

echo "== tests under ASan + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON "$werror" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure | tee build-asan/ctest.log

echo "== fuzzing the core for ${fuzz_seconds}s"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVANE_UI=OFF -DKORVANE_TESTS=OFF -DKORVANE_FUZZ=ON "$werror" >/dev/null
cmake --build build-fuzz -j"$jobs"
# Scratch on a memory file system where there is one: the harness writes its
# exports there on every run. The fuzzer's own temporary files go there too.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
fuzz_jobs=$(( jobs > 1 ? jobs / 2 : 1 ))
# Findings are written to build-fuzz/findings.
mkdir -p build-fuzz/findings
fuzz_log=build-fuzz/fuzz.log
fuzz_status=0
# Independent workers that share one corpus folder (fork mode restarts its
# jobs, the early ones every second or two). Each worker writes fuzz-N.log in
# the work folder; any worker's crash, timeout or running out of memory fails
# the run.
here=$PWD
(cd "$work" && TMPDIR="$work" "$here/build-fuzz/fuzz/korvane_fuzz" -jobs="$fuzz_jobs" -workers="$fuzz_jobs" \
    -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$here/build-fuzz/findings/" "$work/corpus" "$here/fuzz/corpus") >"$fuzz_log" 2>&1 \
    || fuzz_status=$?
worker_logs=("$work"/fuzz-*.log)
cat "${worker_logs[@]}" >>"$fuzz_log" 2>/dev/null || true
runs=$({ sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "${worker_logs[@]}" 2>/dev/null || true; } \
    | awk '{ n += $1 } END { print n + 0 }')
count_of() { { grep -l -E "$1" "${worker_logs[@]}" 2>/dev/null || true; } | wc -l; }
faults="$(count_of 'out-of-memory')/$(count_of 'ERROR: libFuzzer: timeout')/$(count_of 'deadly signal|ERROR: AddressSanitizer|runtime error')"
if [ "$fuzz_status" -ne 0 ]; then
    failed=$(grep -l -E '^SUMMARY: |ERROR: libFuzzer: ' "${worker_logs[@]}" 2>/dev/null | head -n 1 || true)
    if [ -n "$failed" ]; then
        grep -Ev '^#[0-9]+[[:space:]]|NEW_FUNC' "$failed" | tail -n 60
        what=$(grep -m 1 -E '^SUMMARY: |ERROR: libFuzzer: ' "$failed")
    else
        tail -n 40 "$fuzz_log"
        what="exit $fuzz_status"
    fi
    echo "fuzzing FAILED after ${runs:-0} runs: $what"
    echo "the input: $(ls -t build-fuzz/findings | head -n 1); the whole log: $fuzz_log"
    exit 1
fi
echo "fuzzing: ${runs:-0} runs in ${fuzz_seconds}s on $fuzz_jobs jobs," \
     "$(( ${runs:-0} / (fuzz_seconds > 0 ? fuzz_seconds : 1) / fuzz_jobs )) exec/s per job;" \
     "out of memory/timeouts/crashes: $faults"
plain=$(count build/ctest.log)
sanitized=$(count build-asan/ctest.log)
echo "tests: $((plain + sanitized)) passed, 0 failed"
