#!/usr/bin/env bash
# Builds the benchmarks and prints one compact table: time per operation,
# peak memory (each benchmark runs in a process of its own, so the peak is its
# own), and the growth of the time against the previous size (x10 the work
# should cost no more than about x12 the time).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen
for binary in build-bench/bench/korvane_bench_*; do
    [ -f "$binary" ] && [ -x "$binary" ] || continue
    for name in $("$binary" --benchmark_list_tests | grep -v '^$'); do
        file="$out/$(echo "$name" | tr '/:' '__').json"
        "$binary" --benchmark_filter="^${name}\$" --benchmark_format=json --benchmark_min_time=0.2 >"$file" 2>/dev/null
    done
done
python3 - "$out" <<'PY'
import json, os, sys
rows = []
for f in sorted(os.listdir(sys.argv[1])):
    for b in json.load(open(os.path.join(sys.argv[1], f)))["benchmarks"]:
        rows.append(b)
def key(b):
    family, _, arg = b["name"].partition("/")
    parts = [int(p) if p.isdigit() else 0 for p in arg.split("/")] if arg else [0]
    return (family, parts)
rows.sort(key=key)
print(f"{'benchmark':<44}{'time':>14}{'peak MiB':>10}{'time x':>9}{'work x':>9}")
prev = {}
for b in rows:
    family, _, arg = b["name"].partition("/")
    t = b["real_time"]; unit = b["time_unit"]
    ns = t * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]
    first = int(arg.split("/")[0]) if arg and arg.split("/")[0].isdigit() else 0
    growth = work = ""
    if family in prev and prev[family][0] > 0:
        growth = f"x{ns / prev[family][0]:.1f}"
        if prev[family][1]:
            work = f"x{first / prev[family][1]:.1f}"
    prev[family] = (ns, first)
    shown = f"{ns/1e6:.3f} ms" if ns >= 1e5 else f"{ns/1e3:.2f} us"
    print(f"{b['name']:<44}{shown:>14}{b.get('peak_MiB', 0):>10.1f}{growth:>9}{work:>9}")
PY
