"""Prints the N least busy cores of this machine over a few seconds, as
taskset -c takes them (`taskset -c $(python3 bench/free_cores.py 8) ...`),
for measuring scaling on a machine others use too. With --show, each core's
busy share on standard error.

    /usr/bin/python3 bench/free_cores.py [N] [--seconds 3] [--show]"""
import argparse
import sys
import time


def sample():
    cores = {}
    with open("/proc/stat") as stat:
        for line in stat:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                values = [int(v) for v in fields]
                idle = values[3] + values[4]  # idle and iowait
                cores[int(name[3:])] = (sum(values[:8]), idle)
    return cores


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", type=int, nargs="?", default=8)
    ap.add_argument("--seconds", type=float, default=3)
    ap.add_argument("--show", action="store_true")
    args = ap.parse_args()
    before = sample()
    time.sleep(args.seconds)
    after = sample()
    busy = {}
    for core, (total, idle) in after.items():
        spent = total - before[core][0]
        busy[core] = 1 - (idle - before[core][1]) / spent if spent else 0
    chosen = sorted(sorted(busy, key=lambda c: (busy[c], c))[:args.n])
    if args.show:
        print(" ".join(f"{c}:{busy[c]:.0%}" for c in sorted(busy)), file=sys.stderr)
    print(",".join(str(c) for c in chosen))


if __name__ == "__main__":
    main()
