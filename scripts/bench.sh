#!/usr/bin/env bash
# Builds the benchmarks and prints one compact table: time per operation,
# peak memory (each benchmark runs in a process of its own, so the peak is its
# own), and the growth of the time against the previous size of the same
# benchmark next to the growth of the work (x10 the work should cost no more
# than about x12 the time). Times are the fastest of five runs.
#   bash scripts/bench.sh             every benchmark
#   bash scripts/bench.sh 'Ui.*Dll'   only those whose name matches
# Then the viewer's first open of every family, each in a fresh process,
# beside the warm figure and against a bare Qt window (bench/first_open.py;
# KORVANE_FIRST_OPEN_ROUNDS rounds, 11 unless set, 0 for none; pinned to the
# CPUs in KORVANE_BENCH_CPU when set, e.g. 5).
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-.}
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
binaries=(korvane_bench_core korvane_bench_ui)
cmake --build build-bench -j"${KORVANE_JOBS:-$(nproc)}" --target "${binaries[@]}" korvane_first_open korvane_bare_window >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen
# The images the benchmarks write go with the rest, even after a crash.
export TMPDIR="$out"
n=0
for binary in "${binaries[@]}"; do
    for name in $("build-bench/bench/$binary" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null); do
        n=$((n + 1))
        file="$out/$(printf '%04d' "$n").json"
        if ! "build-bench/bench/$binary" --benchmark_filter="^${name}\$" --benchmark_format=json \
                --benchmark_min_time=0.2 --benchmark_repetitions=5 >"$file" 2>"$file.err"; then
            printf '{"failed": "%s"}\n' "$name" >"$file"
        fi
    done
done
python3 - "$out" <<'PY'
import json, os, sys

def args_of(name):
    # "BM_X/functions:100/dlls:1" or "BM_X/100": the numbers after the family.
    family, *parts = name.split("/")
    return family, [int(p.rpartition(":")[2]) for p in parts if p.rpartition(":")[2].isdigit()]

rows = []
for f in sorted(os.listdir(sys.argv[1])):
    if not f.endswith(".json"):
        continue
    doc = json.load(open(os.path.join(sys.argv[1], f)))
    if "failed" in doc:
        rows.append({"name": doc["failed"], "failed": True})
    else:
        # The fastest of five runs: other work on the machine only ever slows
        # a run down (sharing the caches, most of all for the largest images).
        runs = [b for b in doc["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
        failed = [b for b in runs if b.get("error_occurred")]
        best = failed[0] if failed else min(runs, key=lambda b: b["real_time"])
        best["name"] = best.get("run_name", best["name"])
        rows.append(best)
rows.sort(key=lambda b: args_of(b["name"]))
width = max([len(b["name"]) for b in rows] + [9]) + 2
print(f"{'benchmark':<{width}}{'time':>13}{'peak MiB':>10}{'time x':>9}{'work x':>9}")
prev = {}
for b in rows:
    family, args = args_of(b["name"])
    if b.get("failed") or b.get("error_occurred"):
        print(f"{b['name']:<{width}}  FAILED {b.get('error_message', '(crashed)')}")
        prev.pop(family, None)
        continue
    ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    work = b.get("work", args[0] if args else 0)
    grow = more = ""
    if family in prev:
        pns, pwork = prev[family]
        grow = f"x{ns / pns:.1f}" if pns > 0 else ""
        more = f"x{work / pwork:.1f}" if pwork else ""
    prev[family] = (ns, work)
    shown = f"{ns / 1e6:.3f} ms" if ns >= 1e5 else f"{ns / 1e3:.2f} us"
    print(f"{b['name']:<{width}}{shown:>13}{b.get('peak_MiB', 0):>10.1f}{grow:>9}{more:>9}")
PY
rounds=${KORVANE_FIRST_OPEN_ROUNDS:-11}
if [ "$rounds" -gt 0 ]; then
    echo
    python3 bench/first_open.py build-bench/bench --label "first open, each in a fresh process" \
        --rounds "$rounds" --cpu "${KORVANE_BENCH_CPU:-}" --warm "$out"
fi
