"""The export family of scripts/bench-peers.sh: korvane-dump --only exports
beside objdump -p, llvm-readobj --coff-exports, readpe -e and pefile (its
export limit raised) on images of 10 to 1,000,000 exported names. Each cell:
the median whole-process time, the peak memory and the time as a multiple
of korvane-dump's; a peer whose output holds fewer of the names than the
image exports (it stopped early, or shows one name per entry) says how many
it showed.
    python3 export_family.py IMAGES_DIR KORVANE_DUMP PEFILE_EXPORTS_PY"""
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

images, dump, pefile_exports = sys.argv[1:4]
runs, timeout = int(os.environ.get("RUNS", "5")), float(os.environ.get("TIMEOUT", "20"))
tools = [
    ("korvane-dump", [dump, "--only", "exports"]),
    ("dump --json", [dump, "--json", "--only", "exports"]),
    ("objdump -p", ["objdump", "-p"]),
    ("llvm-readobj", ["llvm-readobj", "--coff-exports"]),
    ("readpe -e", ["readpe", "-e"]),
    ("pefile", ["/usr/bin/python3", pefile_exports]),
]
name = re.compile(rb"Fn\d{7}")
devnull = os.open(os.devnull, os.O_WRONLY)


def once(cmd, path):
    start = time.perf_counter()
    pid = os.posix_spawnp(cmd[0], cmd + [path], os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    stop = threading.Timer(timeout, os.kill, (pid, signal.SIGKILL))
    stop.start()
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    stop.cancel()
    if elapsed >= timeout:
        return None, f"stopped >{timeout:.0f}s"
    code = os.waitstatus_to_exitcode(status)
    return elapsed, (None if code == 0 else f"refused (exit {code})")


def peak_and_names(cmd, path):
    """Peak RSS (by time(1)) and how many distinct exported names the output holds."""
    peak = os.path.join(images, "peak.txt")
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak] + cmd + [path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=timeout * 3).stdout
    with open(peak) as f:
        mib = int(f.read().split()[-1]) / 1024
    return mib, len(set(name.findall(out)))


print(f"export family: median of {runs}+ runs, peak RSS; xN = time / korvane-dump's; "
      "'k names' = a peer showed only k of the exported names")
width = 20
print(f"{'file':<{width}}" + "".join(f"{t:>28}" for t, _ in tools))
for n in (10, 100, 1000, 10000, 100000, 1000000):
    path = os.path.join(images, f"exports-{n}.dll")
    cells, base = [], None
    for tool, cmd in tools:
        times, verdict = [], None
        while len(times) < 200:
            t, verdict = once(cmd, path)
            if verdict:
                break
            times.append(t)
            if t > 2.0 and len(times) >= 3:
                break
            if len(times) >= runs and sum(times) > 0.5:
                break
        if verdict:
            cells.append(verdict)
            continue
        med = statistics.median(times)
        base = med if base is None else base
        mib, shown = peak_and_names(cmd, path)
        ratio = f" x{med / base:.1f}" if tool != "korvane-dump" else ""
        short = f" {shown}names" if shown < n else ""
        cells.append(f"{med * 1e3:.1f}ms {mib:.0f}M{ratio}{short}")
    print(f"exports-{n}.dll".ljust(width) + "".join(f"{c:>28}" for c in cells), flush=True)
