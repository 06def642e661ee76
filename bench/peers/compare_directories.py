"""korvane-dump beside the peers on the base relocation and delay-load import
families (10^3 to 10^6 relocations, 10 to 10^6 delay-loaded functions), each
tool printing that one structure: korvane-dump --only relocations or
delayimports (text and --json), llvm-readobj --coff-basereloc or
--coff-imports, objdump -p (all it prints of a PE image, these included) and
pefile parsing that one directory and printing every block or function.
readpe prints neither structure and is left out; objdump prints nothing of
the delay-load imports (flagged "!", its time not compared). Median wall time of
interleaved runs, output to /dev/null.

    compare_directories.py IMAGES KORVANE_DUMP PEFILE_DIRECTORIES"""
import os
import statistics
import subprocess
import sys
import time

images, dump, pefile_directories = sys.argv[1:4]
python = "/usr/bin/python3"
runs = int(os.environ.get("RUNS", "5"))
timeout = float(os.environ.get("TIMEOUT", "60"))


def once(argv):
    start = time.perf_counter()
    try:
        r = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    took = time.perf_counter() - start
    return took if r.returncode == 0 else None


def medians(argvs):
    times = [[] for _ in argvs]
    for _ in range(runs):
        for i, argv in enumerate(argvs):
            t = once(argv)
            if t is not None:
                times[i].append(t)
    return [statistics.median(t) if t else None for t in times]


def cell(t, base):
    if t is None:
        return "failed"
    return f"{t * 1e3:.1f}ms" + (f" x{t / base:.1f}" if base else "")


families = {
    "relocations": (
        [f"{p}relocations-{n}.exe" for p in ("", "x64-") for n in (1000, 10000, 100000, 1000000)],
        [
            ("korvane-dump", lambda f: [dump, "--only", "relocations", f]),
            ("dump --json", lambda f: [dump, "--json", "--only", "relocations", f]),
            ("llvm-readobj", lambda f: ["llvm-readobj", "--coff-basereloc", f]),
            ("objdump -p", lambda f: ["objdump", "-p", f]),
            ("pefile", lambda f: [python, pefile_directories, "relocations", f]),
        ],
    ),
    "delayimports": (
        [
            f"{p}delayimports-{n}-{max(1, n // 1000)}dlls.exe"
            for p in ("", "x64-")
            for n in (10, 1000, 100000, 1000000)
        ],
        [
            ("korvane-dump", lambda f: [dump, "--only", "delayimports", f]),
            ("dump --json", lambda f: [dump, "--json", "--only", "delayimports", f]),
            ("llvm-readobj", lambda f: ["llvm-readobj", "--coff-imports", f]),
            ("objdump -p!", lambda f: ["objdump", "-p", f]),
            ("pefile", lambda f: [python, pefile_directories, "delayimports", f]),
        ],
    ),
}

behind = []
for family, (names, tools) in families.items():
    print(f"\n== {family}: median of {runs} interleaved runs; xN = time / korvane-dump's")
    print(f"{'file':<36}" + "".join(f"{t:>20}" for t, _ in tools))
    for name in names:
        path = os.path.join(images, name)
        if not os.path.exists(path):
            continue
        results = medians([argv(path) for _, argv in tools])
        base = results[0]
        print(f"{name:<36}" + "".join(f"{cell(t, base if i else None):>20}" for i, t in enumerate(results)),
              flush=True)
        for (tool, _), t in zip(tools[2:], results[2:]):
            if t is not None and base is not None and t < base and not tool.endswith("!"):
                behind.append(f"{name}: {tool} {t * 1e3:.1f}ms, korvane-dump {base * 1e3:.1f}ms")
print("\nkorvane-dump ahead of every peer on every file" if not behind else "\nkorvane-dump behind:")
for b in behind:
    print("  " + b)
