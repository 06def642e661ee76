#!/usr/bin/env bash
# korvane-dump beside other PE tools, each doing the same job (headers,
# sections, every import) on the same files in one run: objdump -p -h,
# llvm-readobj, readpe and pefile. Prints one table: the median of several
# whole-process runs, the peak memory, and each peer's time as a multiple of
# korvane-dump's; a peer that refuses a file or is stopped (per-run timeout)
# is named as such. Then the export family (10 to 1,000,000 exports) and
# korvane-dump's export rows beside llvm-readobj's on the DLLs of this machine.
#   bash scripts/bench-peers.sh            every file, at least 5 runs each
#   RUNS=3 TIMEOUT=30 bash scripts/bench-peers.sh
#   FAMILY=exports bash scripts/bench-peers.sh   only the export family (FAMILY=main: only the first)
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
FAMILY=${FAMILY:-all} RUNS=${RUNS:-5} TIMEOUT=${TIMEOUT:-20} /usr/bin/python3 - "$images" "$PWD/build-bench/src/dump/korvane-dump" \
    "$PWD/bench/peers/pefile_walk.py" "$PWD/bench/peers/pefile_exports.py" <<'PY'
import os, re, signal, statistics, subprocess, sys, threading, time

images, dump, pefile_walk, pefile_exports = sys.argv[1:5]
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

def median_run(cmd, path):
    """The median of at least `runs` runs, and more of the quick ones (up to
    half a second of them): a millisecond run is mostly the launch, and
    noisy. None and a verdict when the tool refuses the file or is stopped."""
    times, verdict = [], None
    while len(times) < 200:
        t, verdict = once(cmd, path)
        if verdict:
            return None, verdict
        times.append(t)
        if t > 2.0 and len(times) >= 3:
            break  # the slowest are steady enough in three
        if len(times) >= runs and sum(times) > 0.5:
            break
    return statistics.median(times), None

def table(tools, files, width, cellWidth, note=lambda tool, cmd, path: ""):
    print(f"{'file':<{width}}" + "".join(f"{name:>{cellWidth}}" for name, _ in tools))
    for name in files:
        path = os.path.join(images, name)
        cells, base = [], None
        for tool, cmd in tools:
            med, verdict = median_run(cmd, path)
            if verdict:
                cells.append(verdict)
                continue
            if base is None:
                base = med
            ratio = f" x{med / base:.1f}" if tool != tools[0][0] else ""
            cells.append(f"{med * 1e3:.1f}ms {peak_mib(cmd, path):.0f}M{ratio}{note(tool, cmd, path)}")
        print(f"{name:<{width}}" + "".join(f"{c:>{cellWidth}}" for c in cells), flush=True)

print(f"median of {runs}+ runs (quick ones repeated for half a second), peak RSS; xN = time / korvane-dump's time")
if os.environ.get("FAMILY", "all") in ("all", "main"):
    table(tools, order, 32, 22)

# The export family: export tables of 10 to 1,000,000 names. A peer whose
# output holds fewer of the names than the image exports (it stopped early,
# or shows one name per address-table entry) says how many it showed.
export_tools = [
    ("korvane-dump", [dump, "--only", "exports"]),
    ("dump --json", [dump, "--json", "--only", "exports"]),
    ("objdump -p", ["objdump", "-p"]),
    ("llvm-readobj", ["llvm-readobj", "--coff-exports"]),
    ("readpe -e", ["readpe", "-e"]),
    ("pefile", ["/usr/bin/python3", pefile_exports]),
]
exported = re.compile(rb"Fn\d{7}")

def names_shown(tool, cmd, path):
    wanted = int(re.search(r"exports-(\d+)", path).group(1))
    try:
        out = subprocess.run(cmd + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return " (names: stopped)"
    shown = len(set(exported.findall(out)))
    return f" {shown}names" if shown < wanted else ""

if os.environ.get("FAMILY", "all") not in ("all", "exports"):
    sys.exit(0)
print()
print("export family: 'k names' = the peer's output held only k of the exported names")
table(export_tools, [f"exports-{n}.dll" for n in (10, 100, 1000, 10000, 100000, 1000000)], 20, 28, names_shown)
PY
# korvane-dump's export rows beside llvm-readobj's, field by field, on the DLLs of this machine.
mapfile -t dlls < <(find / -xdev -iname '*.dll' -type f 2>/dev/null | head -200)
if [ ${#dlls[@]} -gt 0 ]; then
    /usr/bin/python3 bench/peers/compare_exports.py "$PWD/build-bench/src/dump/korvane-dump" "${dlls[@]}"
fi
