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
# Scratch on a memory file system where there is one: the harness writes its
# exports there on every run. The fuzzer's own temporary files go there too.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
fuzz_jobs=$(( jobs > 1 ? jobs / 2 : 1 ))
# Findings are written to build-fuzz/findings. Any crash, timeout or running
# out of memory ends the run and fails it.
mkdir -p build-fuzz/findings
fuzz_log=build-fuzz/fuzz.log
fuzz_status=0
TMPDIR="$work" build-fuzz/fuzz/korvane_fuzz -fork="$fuzz_jobs" -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/findings/ "$work/corpus" fuzz/corpus >"$fuzz_log" 2>&1 || fuzz_status=$?
# The fuzzer's line after each job: "#runs: cov: … oom/timeout/crash: a/b/c time: Ts job: J …".
last=$(grep -E '^#[0-9]+: cov:' "$fuzz_log" | tail -n 1 || true)
runs=$(sed -n 's/^#\([0-9]*\): .*/\1/p' <<<"$last")
secs=$(sed -n 's/.* time: \([0-9]*\)s .*/\1/p' <<<"$last")
faults=$(sed -n 's/.* oom\/timeout\/crash: \([0-9\/]*\) .*/\1/p' <<<"$last")
if [ "$fuzz_status" -ne 0 ]; then
    # The failing job's own log, which the fuzzer prints whole, without its progress lines.
    if grep -q 'log from the inner process' "$fuzz_log"; then
        sed -n '/log from the inner process/,$p' "$fuzz_log" | grep -Ev '^#[0-9]+[[:space:]]|NEW_FUNC' | tail -n 60
    else
        tail -n 40 "$fuzz_log"
    fi
    what=$(grep -m 1 -E '^SUMMARY: |ERROR: libFuzzer: ' "$fuzz_log" || echo "exit $fuzz_status")
    echo "fuzzing FAILED after ${runs:-0} runs: $what"
    echo "the input: $(ls -t build-fuzz/findings | head -n 1); the whole log: $fuzz_log"
    exit 1
fi
echo "fuzzing: ${runs:-0} runs in ${secs:-0}s on $fuzz_jobs jobs," \
     "$(( ${runs:-0} / (${secs:-0} > 0 ? ${secs:-0} : 1) / fuzz_jobs )) exec/s per job;" \
     "out of memory/timeouts/crashes: ${faults:-0/0/0}"
plain=$(count build/ctest.log)
sanitized=$(count build-asan/ctest.log)
echo "tests: $((plain + sanitized)) passed, 0 failed"
