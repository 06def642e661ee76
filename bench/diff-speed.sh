#!/usr/bin/env bash
# Times korvane-dump diff of the benchmarks' largest images beside
# korvane-dump --json of the same two files in one run (the diff should take
# at most twice as long), each the fastest of five runs, output to /dev/null.
#   bash bench/diff-speed.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build-bench-diff
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_UI=OFF >/dev/null
cmake --build "$build" -j"${KORVANE_JOBS:-$(nproc)}" --target korvane_write_peer_images korvane-dump korvane_diff_run >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/korvane_write_peer_images" "$dir"
python3 - "$dir" "$build/src/dump/korvane-dump" "$build/tests/korvane_diff_run" <<'PY'
import os, re, subprocess, sys, time

folder, dump, diff = sys.argv[1:4]
path = lambda name: os.path.join(folder, name)

def changed_copy(source, target, pattern):
    """The image with one byte of the name in the middle of its tables changed."""
    data = bytearray(open(path(source), "rb").read())
    starts = [m.start() for m in re.finditer(pattern, data)]
    at = starts[len(starts) // 2]
    data[at] = ord("g") if data[at] != ord("g") else ord("h")
    open(path(target), "wb").write(data)

changed_copy("imports-1000000-1000dlls.exe", "imports-1000000-one-name.exe", rb"fn[0-9]{7}")
changed_copy("exports-1000000.dll", "exports-1000000-one-name.dll", rb"Fn[0-9]{7}")

pairs = [
    ("imports-1000000-1000dlls.exe", "imports-1000000-one-name.exe"),
    ("exports-1000000.dll", "exports-1000000-one-name.dll"),
    ("imports-1000000-1000dlls.exe", "imports-1000000-1000dlls.exe"),
    ("imports-1000000-1000dlls.exe", "x64-imports-1000000-1000dlls.exe"),
    ("exports-1000000.dll", "imports-1000000-1000dlls.exe"),
]

def best(args):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return min(times)

print(f"{'A':34} {'B':34} {'diff s':>8} {'dump s':>8} {'ratio':>6}")
for a, b in pairs:
    d = best([diff, "--json", path(a), path(b)])
    j = best([dump, "--json", path(a), path(b)])
    print(f"{a:34} {b:34} {d:8.3f} {j:8.3f} {d / j:6.2f}")
PY
