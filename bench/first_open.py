#!/usr/bin/env python3
"""The viewer's first open, each in a fresh process, against a bare Qt window.

Every round runs every case once, in a shuffled order, so that whatever else
the machine does falls on all of them alike; the figures are medians over the
rounds with their ranges, and the ratios are taken within each round.

  first paint   from the process's start to the end of its first paint
  whole run     from start to exit (the first paint, then the teardown)

The yardsticks, korvane_bare_window (a program of Qt alone): "window" (a bare
window: show, first paint, exit) and "tabs" (the same with the viewer's menu
and its tabs over empty pages).

  python3 bench/first_open.py BIN_DIR [--label NAME] [BIN_DIR --label NAME ...]
          [--rounds N] [--cpu LIST] [--warm JSON_DIR ...]

BIN_DIR holds korvane_first_open and korvane_bare_window (the first one's is used); with two or more, their cases are run
side by side in the same rounds (a build before a change and after it).
--warm (once for each BIN_DIR, in their order) takes the JSON of
scripts/bench.sh and shows each family's warm
figure (best of five, one process) beside its first open: the benchmark's
work, which for the imports also opens the largest DLL and for the lists
scrolls to their end.
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

# (name, tab, image, the warm benchmark of the same page and image)
FAMILIES = [
    ("small image, PE Info", 0, "small.exe", None),
    ("1 GiB sparse, PE Info", 0, "sparse-1GB.exe", "BM_UiOpenFileBySizeMiB/1000"),
    ("65,535 sections", 1, "sections-65535.exe", "BM_UiOpenSections/65535"),
    ("10^6 imports", 2, "imports-1000000.exe", "BM_UiOpenImports/functions:1000000/dlls:1000"),
    ("10^6 exports", 3, "exports-1000000.dll", "BM_UiOpenExports/1000000"),
    ("10^5 resources", 4, "resources-100000.dll", "BM_UiOpenResources/100000"),
]


def run(command, cpu):
    if cpu:
        command = ["taskset", "-c", cpu] + command
    start = time.monotonic_ns()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    end = time.monotonic_ns()
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{done.stderr}")
    painted = int(done.stdout.split()[-1])
    return (painted - start) / 1e6, (end - start) / 1e6


def warm_figures(json_dir):
    warm = {}
    if not json_dir:
        return warm
    for f in os.listdir(json_dir):
        if not f.endswith(".json"):
            continue
        doc = json.load(open(os.path.join(json_dir, f)))
        for b in doc.get("benchmarks", []):
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            ms = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
            name = b.get("run_name", b["name"])
            warm[name] = min(warm.get(name, ms), ms)
    return warm


def spread(values):
    return f"{statistics.median(values):9.2f} [{min(values):.2f}-{max(values):.2f}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bins", nargs="+")
    parser.add_argument("--label", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--cpu", default="")
    parser.add_argument("--warm", action="append", default=[])
    args = parser.parse_intermixed_args()
    labels = args.label + [os.path.basename(os.path.dirname(os.path.abspath(b))) for b in args.bins[len(args.label):]]
    tools = [os.path.join(b, "korvane_first_open") for b in args.bins]

    images = tempfile.mkdtemp()
    try:
        if subprocess.run([tools[0], "write", images]).returncode != 0:
            sys.exit("could not write the images")
        titles = subprocess.run([tools[0], "titles"], stdout=subprocess.PIPE, text=True, check=True).stdout.split("\n")
        bare = os.path.join(args.bins[0], "korvane_bare_window")
        cases = [("window", None, []), ("tabs", None, [t for t in titles if t])]
        for b, tool in enumerate(tools):
            for name, tab, image, _ in FAMILIES:
                cases.append((name, b, ["open", str(tab), os.path.join(images, image)]))
        # One run of each first, not counted: the files and libraries in the cache.
        def tool(b):
            return bare if b is None else tools[b]

        for name, b, command in cases:
            run([tool(b)] + command, args.cpu)
        results = {(name, b): [] for name, b, _ in cases}
        for _ in range(args.rounds):
            order = cases[:]
            random.shuffle(order)
            for name, b, command in order:
                results[(name, b)].append(run([tool(b)] + command, args.cpu))
    finally:
        for f in os.listdir(images):
            os.remove(os.path.join(images, f))
        os.rmdir(images)

    warm = [warm_figures(d) for d in args.warm]
    window = [whole for _, whole in results[("window", None)]]
    tabs = [whole for _, whole in results[("tabs", None)]]
    print(f"rounds: {args.rounds}{', cpu ' + args.cpu if args.cpu else ''}; ms, median [range]; "
          "ratios per round")
    print(f"{'bare window, whole run':<34}{spread(window)}")
    print(f"{'bare window with menu and tabs':<34}{spread(tabs)}")
    head = (f"{'first open':<34}{'first paint':>24}{'x window':>22}{'whole run':>24}"
            f"{'x tabs':>22}{'warm':>10}")
    for b, label in enumerate(labels):
        print(f"\n{label}\n{head}")
        for name, _, _, bench in FAMILIES:
            runs = results[(name, b)]
            paint = [p for p, _ in runs]
            whole = [w for _, w in runs]
            x_window = [p / w for p, w in zip(paint, window)]
            x_tabs = [w / t for w, t in zip(whole, tabs)]
            figures = warm[b] if b < len(warm) else {}
            shown = f"{figures[bench]:.2f}" if bench in figures else "-"
            print(f"{name:<34}{spread(paint):>24}{spread(x_window):>22}{spread(whole):>24}{spread(x_tabs):>22}"
                  f"{shown:>10}")


if __name__ == "__main__":
    main()
