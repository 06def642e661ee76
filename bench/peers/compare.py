"""korvane-dump beside other PE tools on the same files, fairly: the tools
take turns round by round (a burst of load hits them all alike), run on the
same cores (the caller pins this process; its children inherit that), and
every peer's output is counted, so a peer that showed less than the whole job
(fewer sections or imports than the file holds) is flagged rather than
credited with the speed of doing less.

    compare.py IMAGES_DIR DUMP MAP_AND_WRITE PEFILE_WALK REAL_FILE_LIST

Environment: RUNS (rounds, default 5), TIMEOUT (seconds per run, 20),
PARTS (any of synthetic,real,all,pipe,exports,resources; default all six)."""
import json, os, re, signal, statistics, subprocess, sys, tempfile, threading, time

images, dump, baseline, pefile_walk, real_list = sys.argv[1:6]
runs, timeout = int(os.environ.get("RUNS", "5")), float(os.environ.get("TIMEOUT", "20"))
parts = os.environ.get("PARTS", "synthetic,real,all,pipe,exports,resources").split(",")
python = "/usr/bin/python3"  # Debian's interpreter, where python3-pefile lives

# name, argv before the files, takes many files in one process, counter
TOOLS = [
    ("korvane-dump", [dump], True),
    ("dump --json", [dump, "--json"], True),
    ("objdump", ["objdump", "-p", "-h"], True),
    ("llvm-readobj", ["llvm-readobj", "--file-headers", "--sections", "--coff-imports"], True),
    ("readpe", ["readpe"], False),
    ("pefile", [python, pefile_walk], True),
]

devnull = os.open(os.devnull, os.O_WRONLY)
tmp = tempfile.mkdtemp(prefix="bench-peers-")


def spawn(argv, out=devnull):
    """posix_spawn keeps the launch cheap, and alike for every tool."""
    actions = [(os.POSIX_SPAWN_DUP2, out, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    return os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)


def once(argv):
    """Wall time and a verdict for one whole-process run."""
    start = time.perf_counter()
    pid = spawn(argv)
    stop = threading.Timer(timeout, os.kill, (pid, signal.SIGKILL))
    stop.start()
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    stop.cancel()
    if elapsed >= timeout:
        return None, f"stopped >{timeout:.0f}s"
    code = os.waitstatus_to_exitcode(status)
    return elapsed, (None if code == 0 else f"refused (exit {code})")


def interleaved(commands, min_total=0.5, max_rounds=200, timed_if_refused=False):
    """Runs every command once per round, starting each round one command
    further along, until each has `runs` rounds and half a second of runs (a
    millisecond run is mostly the launch, and noisy). A command slower than two
    seconds stops after three rounds; one that fails stops at once, unless
    `timed_if_refused` (a run over many files, where a peer refuses a few).
    Returns per command (median seconds, all times) or (None, verdict)."""
    times = [[] for _ in commands]
    verdicts = [None] * len(commands)
    for r in range(max_rounds):
        active = [i for i in range(len(commands)) if verdicts[i] is None and not (
            len(times[i]) >= 3 and statistics.median(times[i]) > 2.0)
            and not (len(times[i]) >= runs and sum(times[i]) >= min_total)]
        if not active:
            break
        k = r % len(active)
        for i in active[k:] + active[:k]:
            t, verdict = once(commands[i])
            if verdict and (t is None or not timed_if_refused):
                verdicts[i] = verdict
            else:
                times[i].append(t)
                if verdict:
                    notes.append(f"{os.path.basename(commands[i][0])} over many files: {verdict}, timed all the same")
    return [(statistics.median(t), t) if v is None else (None, v) for t, v in zip(times, verdicts)]


def peak_mib(argv):
    """Peak RSS of one more run, by time(1): a process started from this
    interpreter would count the interpreter's own memory as its peak."""
    out = os.path.join(tmp, "peak.txt")
    pid = spawn(["/usr/bin/time", "-f", "%M", "-o", out] + argv)
    os.waitpid(pid, 0)
    with open(out) as f:
        return int(f.read().split()[-1]) / 1024


def captured(argv):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None


def truth(paths):
    """Sections and imported functions in the files, as korvane-dump shows them."""
    doc = json.loads(captured([dump, "--json", "--only", "sections,imports"] + paths))
    s = sum(len(f.get("sections", [])) for f in doc)
    i = sum(len(d["functions"]) for f in doc if "imports" in f for d in f["imports"]["dlls"])
    return s, i


COUNTERS = {
    "objdump": (re.compile(rb"^\s*\d+ \S.*\s[0-9a-f]{8}  [0-9a-f]{8,16}  [0-9a-f]{8,16}  [0-9a-f]{8}  2\*\*", re.M),
                re.compile(rb"^\t[0-9a-f]+\t +\d+", re.M)),
    "llvm-readobj": (re.compile(rb"^  Section \{", re.M), re.compile(rb"^  Symbol: ", re.M)),
    "readpe": (re.compile(rb"^    Section$", re.M), re.compile(rb"^            Function$", re.M)),
    "pefile": (re.compile(rb"^\[IMAGE_SECTION_HEADER\]", re.M), re.compile(rb"^  import ", re.M)),
}


def shortfall(tool, argv, want):
    """What a peer left out of the whole job, as text; empty when nothing."""
    if tool not in COUNTERS:
        return ""
    out = captured(argv)
    if out is None:
        return "stopped"
    got = [len(c.findall(out)) for c in COUNTERS[tool]]
    missing = [f"{g}/{w} {what}" for g, w, what in zip(got, want, ("sections", "imports")) if g < w]
    return ", ".join(missing)


def cell(med, verdict, base, flagged, peak=None):
    if med is None:
        return verdict
    text = f"{med * 1e3:.1f}ms"
    if peak is not None:
        text += f" {peak:.0f}M"
    if base:
        text += f" x{med / base:.1f}"
    return text + ("!" if flagged else "")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


notes = []
print(f"pinned to CPUs {sorted(os.sched_getaffinity(0))}; load average {load()}; {runs}+ interleaved rounds")
print("median wall time, peak RSS; xN = time / korvane-dump's; ! = showed less than the whole job (listed below)")

if "synthetic" in parts:
    order = ["small-3dlls-40functions.exe"] + [f"sections-{n}.exe" for n in (1, 100, 10000, 65535)] + [
        f"imports-{f}-{max(1, f // 1000)}dlls.exe" for f in (10, 100, 1000, 10000, 100000, 1000000)
    ] + ["sparse-1GB.exe", "hostile-50000-descriptors.exe"]
    # The same families in the 64-bit layout.
    order += [f"x64-sections-{n}.exe" for n in (1, 100, 10000, 65535)] + [
        f"x64-imports-{f}-{max(1, f // 1000)}dlls.exe" for f in (10, 100, 1000, 10000, 100000, 1000000)
    ] + ["x64-sparse-1GB.exe"]
    width = 32
    print("\n== synthetic images, one process per file")
    print(f"{'file':<{width}}" + "".join(f"{name:>24}" for name, _, _ in TOOLS))
    for name in order:
        path = os.path.join(images, name)
        argvs = [cmd + [path] for _, cmd, _ in TOOLS]
        results = interleaved(argvs)
        want = truth([path])
        cells, base = [], results[0][0]
        for (tool, _, _), argv, (med, v) in zip(TOOLS, argvs, results):
            short = shortfall(tool, argv, want) if med is not None and name != "hostile-50000-descriptors.exe" else ""
            if short:
                notes.append(f"{name}: {tool} showed {short}")
            cells.append(cell(med, v, base if tool != "korvane-dump" else None, short,
                              peak_mib(argv) if med is not None else None))
        print(f"{name:<{width}}" + "".join(f"{c:>24}" for c in cells), flush=True)

real = [p for p in open(real_list).read().split("\n") if p]


def baseline_argv(paths, key):
    """The floor: the bytes korvane-dump writes for `paths`, kept in a file."""
    out = os.path.join(tmp, f"expected-{key}.txt")
    with open(out, "wb") as f:
        f.write(captured([dump] + paths))
    return [baseline, out] + paths


if "real" in parts and real:
    print(f"\n== the {len(real)} real PE files of this machine, one process per file")
    tools = TOOLS + [("map+write floor", None, True)]
    totals = {t[0]: 0.0 for t in tools}
    failed = {t[0]: 0 for t in tools}
    slower_than_objdump, worst, over_floor = [], (0, ""), []
    for n, path in enumerate(real):
        argvs = [cmd + [path] for _, cmd, _ in TOOLS] + [baseline_argv([path], n)]
        results = interleaved(argvs, min_total=0.05)
        want = truth([path])
        for (tool, _, _), argv, (med, v) in zip(tools, argvs, results):
            if med is None:
                failed[tool] += 1
                continue
            totals[tool] += med
            short = shortfall(tool, argv, want)
            if short:
                notes.append(f"{os.path.basename(path)}: {tool} showed {short}")
        k, o, fl = results[0][0], results[2][0], results[-1][0]
        if o is not None and k >= o:
            slower_than_objdump.append(f"{os.path.basename(path)} {k * 1e3:.2f}ms vs {o * 1e3:.2f}ms")
        if o is not None and k / o > worst[0]:
            worst = (k / o, os.path.basename(path))
        if fl and k / fl > 1.2:
            over_floor.append(f"{os.path.basename(path)} x{k / fl:.2f}")
    base = totals["korvane-dump"]
    for tool, _, _ in tools:
        extra = f" ({failed[tool]} refused or stopped)" if failed[tool] else ""
        print(f"  {tool:<18} sum of per-file medians {totals[tool] * 1e3:8.1f} ms  x{totals[tool] / base:.2f}{extra}")
    print(f"  korvane-dump slower than objdump on {len(slower_than_objdump)} of {len(real)} files;"
          f" its largest time / objdump's: x{worst[0]:.2f} ({worst[1]})")
    for s in slower_than_objdump:
        print(f"    slower: {s}")
    print(f"  korvane-dump more than 1.2x the floor on {len(over_floor)} files" +
          (": " + ", ".join(over_floor[:10]) if over_floor else ""))

if "all" in parts and real:
    print(f"\n== the {len(real)} real PE files in one process")
    tools = [t for t in TOOLS if t[2]] + [("map+write floor", None, True)]
    argvs = [cmd + real for _, cmd, many in TOOLS if many] + [baseline_argv(real, "all")]
    results = interleaved(argvs, min_total=1.0, timed_if_refused=True)
    want = truth(real)
    base = results[0][0]
    for (tool, _, _), argv, (med, v) in zip(tools, argvs, results):
        short = shortfall(tool, argv, want) if med is not None else ""
        if short:
            notes.append(f"all real files: {tool} showed {short}")
        peak = peak_mib(argv) if med is not None else None
        print(f"  {tool:<18} {cell(med, v, base if tool != 'korvane-dump' else None, short, peak)}")
    print("  readpe takes one file per process: not in this run")

if "pipe" in parts:
    print("\n== 10^6 imported functions to a pipe read as it comes: peak RSS")
    path = os.path.join(images, "imports-1000000-1000dlls.exe")
    for fmt in ([], ["--json"], ["--ndjson"]):
        out = os.path.join(tmp, "peak.txt")
        r, w = os.pipe()
        pid = spawn(["/usr/bin/time", "-f", "%M", "-o", out, dump] + fmt + [path], w)
        os.close(w)
        total = 0
        while chunk := os.read(r, 1 << 16):
            total += len(chunk)
        os.close(r)
        _, status = os.waitpid(pid, 0)
        with open(out) as f:
            last = f.read().split()
        peak = int(last[-1]) / 1024 if last and last[-1].isdigit() else float("nan")
        print(f"  korvane-dump {' '.join(fmt) or '(text)':<9} {peak:6.1f} MiB peak, {total / 2**20:7.1f} MiB written,"
              f" exit {os.waitstatus_to_exitcode(status)}")

def family(prefix, sizes, tools, shown_in, what):
    """One row per image `prefix`-N.dll of the family, each tool timed on it;
    a tool whose output shows fewer than N of `what` (shown_in(output)) is flagged."""
    width = 20
    print(f"{'file':<{width}}" + "".join(f"{name:>24}" for name, _ in tools))
    for n in sizes:
        name = f"{prefix}-{n}.dll"
        path = os.path.join(images, name)
        argvs = [cmd + [path] for _, cmd in tools]
        results = interleaved(argvs)
        cells, base = [], results[0][0]
        for (tool, _), argv, (med, v) in zip(tools, argvs, results):
            short = ""
            if med is not None:
                out = captured(argv)
                shown = shown_in(out, tool) if out is not None else 0
                if shown < n:
                    short = f"{shown}/{n} {what}"
                    notes.append(f"{name}: {tool} showed {short}")
            cells.append(cell(med, v, base if tool != "korvane-dump" else None, short,
                              peak_mib(argv) if med is not None else None))
        print(f"{name:<{width}}" + "".join(f"{c:>24}" for c in cells), flush=True)


if "exports" in parts:
    # The export family: export tables of 10 to 1,000,000 names. A peer whose
    # output holds fewer of the names than the image exports (it stopped
    # early, or shows one name per address-table entry) is flagged.
    print("\n== export tables, one process per file")
    pefile_exports = os.path.join(os.path.dirname(pefile_walk), "pefile_exports.py")
    exported = re.compile(rb"Fn\d{7}")
    family("exports", (10, 100, 1000, 10000, 100000, 1000000), [
        ("korvane-dump", [dump, "--only", "exports"]),
        ("dump --json", [dump, "--json", "--only", "exports"]),
        ("objdump -p", ["objdump", "-p"]),
        ("llvm-readobj", ["llvm-readobj", "--coff-exports"]),
        ("readpe -e", ["readpe", "-e"]),
        ("pefile", [python, pefile_exports]),
    ], lambda out, tool: len(set(exported.findall(out))), "names")

if "resources" in parts:
    # The resource family: 10 to 100,000 RT_RCDATA leaves and a version
    # resource. A peer whose output names fewer leaves than the image holds
    # is flagged (each leaf's data is 16 bytes, as each tool writes that).
    print("\n== resource trees, one process per file")
    pefile_resources = os.path.join(os.path.dirname(pefile_walk), "pefile_resources.py")
    leaf = {"korvane-dump": rb"Size:      00000010", "dump --json": rb'"Size":\{"text":"00000010"',
            "llvm-readobj": rb"DataSize: 16\b", "pefile": rb"Size: 0x10\b"}
    family("resources", (10, 100, 1000, 10000, 100000), [
        ("korvane-dump", [dump, "--only", "resources"]),
        ("dump --json", [dump, "--json", "--only", "resources"]),
        ("llvm-readobj", ["llvm-readobj", "--coff-resources"]),
        ("pefile", [python, pefile_resources]),
    ], lambda out, tool: len(re.findall(leaf[tool], out)), "leaves")

print(f"\nload average at the end: {load()}")
if notes:
    print("showed less than the whole job:")
    for n in dict.fromkeys(notes):
        print(f"  {n}")
