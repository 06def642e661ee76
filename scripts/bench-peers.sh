#!/usr/bin/env bash
# korvane-dump beside other PE tools, each doing the same job (headers,
# sections, every import) on the same files in one run: objdump -p -h,
# llvm-readobj, readpe and pefile. Prints one table: the median of several
# whole-process runs, the peak memory, and each peer's time as a multiple of
# korvane-dump's; a peer that refuses a file or is stopped (per-run timeout)
# is named as such. Then the export family (bench/peers/export_family.py) and
# korvane-dump's export rows beside llvm-readobj's on the DLLs of this machine.
#   bash scripts/bench-peers.sh            every file, at least 5 runs each
#   RUNS=3 TIMEOUT=30 bash scripts/bench-peers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
peers=(binutils llvm pev python3-pefile time)
missing=()
for p in "${peers[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target korvane-dump korvane_write_peer_images >/dev/null
images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
build-bench/bench/korvane_write_peer_images "$images"
# Debian's interpreter, where python3-pefile lives.
RUNS=${RUNS:-5} TIMEOUT=${TIMEOUT:-20} /usr/bin/python3 - "$images" "$PWD/build-bench/src/dump/korvane-dump" \
    "$PWD/bench/peers/pefile_walk.py" <<'PY'
import os, signal, statistics, sys, threading, time

images, dump, pefile_walk = sys.argv[1:4]
runs, timeout = int(os.environ["RUNS"]), float(os.environ["TIMEOUT"])
tools = [
    ("korvane-dump", [dump]),
    ("dump --json", [dump, "--json"]),
    ("objdump", ["objdump", "-p", "-h"]),
    ("llvm-readobj", ["llvm-readobj", "--file-headers", "--sections", "--coff-imports"]),
    ("readpe", ["readpe"]),
    ("pefile", ["/usr/bin/python3", pefile_walk]),
]
order = ["small-3dlls-40functions.exe"] + [f"sections-{n}.exe" for n in (1, 100, 10000, 65535)] + [
    f"imports-{f}-{max(1, f // 1000)}dlls.exe" for f in (10, 100, 1000, 10000, 100000, 1000000)
] + ["sparse-1GB.exe", "hostile-50000-descriptors.exe"]

devnull = os.open(os.devnull, os.O_WRONLY)

def spawn(argv):
    """Starts argv with its output thrown away; posix_spawn keeps the launch cheap."""
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    return os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)

def once(cmd, path):
    """Wall time and a verdict for one whole-process run."""
    start = time.perf_counter()
    pid = spawn(cmd + [path])
    stop = threading.Timer(timeout, os.kill, (pid, signal.SIGKILL))
    stop.start()
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    stop.cancel()
    if elapsed >= timeout:
        return None, f"stopped >{timeout:.0f}s"
    code = os.waitstatus_to_exitcode(status)
    return elapsed, (None if code == 0 else f"refused (exit {code})")

def peak_mib(cmd, path):
    """Peak RSS of one more run, measured by time(1): a process started from
    this interpreter would count the interpreter's own memory as its peak."""
    out = os.path.join(images, "peak.txt")
    pid = spawn(["/usr/bin/time", "-f", "%M", "-o", out] + cmd + [path])
    os.waitpid(pid, 0)
    with open(out) as f:
        return int(f.read().split()[-1]) / 1024

print(f"median of {runs}+ runs (quick ones repeated for half a second), peak RSS; xN = time / korvane-dump's time")
width = 32
print(f"{'file':<{width}}" + "".join(f"{name:>22}" for name, _ in tools))
for name in order:
    path = os.path.join(images, name)
    cells, base = [], None
    for tool, cmd in tools:
        # At least `runs` runs, and more of the quick ones (up to half a
        # second of them): a millisecond run is mostly the launch, and noisy.
        times, verdict = [], None
        while len(times) < 200:
            t, verdict = once(cmd, path)
            if verdict:
                break
            times.append(t)
            if t > 2.0 and len(times) >= 3:
                break  # the slowest are steady enough in three
            if len(times) >= runs and sum(times) > 0.5:
                break
        if verdict:
            cells.append(verdict)
            continue
        med = statistics.median(times)
        if base is None:
            base = med
        ratio = f" x{med / base:.1f}" if tool != "korvane-dump" else ""
        cells.append(f"{med * 1e3:.1f}ms {peak_mib(cmd, path):.0f}M{ratio}")
    print(f"{name:<{width}}" + "".join(f"{c:>22}" for c in cells), flush=True)
PY
# The export family: the same tools on export tables of 10 to 1,000,000
# names, then korvane-dump's rows beside llvm-readobj's on this machine's DLLs.
RUNS=${RUNS:-5} TIMEOUT=${TIMEOUT:-20} /usr/bin/python3 bench/peers/export_family.py "$images" \
    "$PWD/build-bench/src/dump/korvane-dump" "$PWD/bench/peers/pefile_exports.py"
mapfile -t dlls < <(find / -xdev -iname '*.dll' -type f 2>/dev/null | head -200)
[ ${#dlls[@]} -gt 0 ] && /usr/bin/python3 bench/peers/compare_exports.py "$PWD/build-bench/src/dump/korvane-dump" "${dlls[@]}"
