"""korvane (the Python module) against pefile: time and peak memory of one
file's imports, each measured in a fresh interpreter, and files per second
over a corpus, single-threaded and on a thread pool.

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_peers.py IMAGE... [--corpus LIST] [--threads 1,2,4,8]

IMAGE is a file to time one by one (the 10^6-import images of
korvane_write_peer_images, say); LIST a file of paths, one a line (as
tests/reference/pe_files.py prints them). Prints one table; asserts nothing."""
import argparse
import json
import os
import subprocess
import sys
import time

# Each runs in a fresh interpreter: after the imports, the timed work, then
# its time and the process's peak RSS (which includes the interpreter's own).
CASES = {
    "korvane.open(p).imports": "import korvane\nt=time.perf_counter()\nimg=korvane.open(p, parts='imports')\n"
                               "n=sum(len(d.functions) for d in img.imports)\n",
    "korvane: every function's name": "import korvane\nt=time.perf_counter()\nimg=korvane.open(p, parts='imports')\n"
                                      "n=sum(1 for d in img.imports for f in d.functions if f.name is not None)\n",
    "korvane.open(p) (all parts)": "import korvane\nt=time.perf_counter()\nimg=korvane.open(p)\n"
                                   "n=sum(len(d.functions) for d in img.imports)\n",
    "korvane to_dict()": "import korvane\nt=time.perf_counter()\nd=korvane.open(p).to_dict()\n"
                         "n=sum(len(x['functions']) for x in d['imports']['dlls'])\n",
    "pefile.PE(p)": "import pefile\nt=time.perf_counter()\npe=pefile.PE(p)\n"
                    "n=sum(len(e.imports) for e in getattr(pe,'DIRECTORY_ENTRY_IMPORT',[]))\n",
    "pefile.PE(p, fast_load=True)": "import pefile\nt=time.perf_counter()\npe=pefile.PE(p, fast_load=True)\nn=0\n",
}
TAIL = "took=time.perf_counter()-t\nimport resource\n" \
       "print(json.dumps([took, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, n]))\n"


def one(case, path, timeout):
    code = "import json, sys, time\np=sys.argv[1]\n" + CASES[case] + TAIL
    try:
        run = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if run.returncode != 0:
        return None
    return json.loads(run.stdout)


def files_per_second(paths, read, threads=1):
    from concurrent.futures import ThreadPoolExecutor
    start = time.perf_counter()
    if threads == 1:
        for p in paths:
            read(p)
    else:
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(read, paths))
    return len(paths) / (time.perf_counter() - start)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("images", nargs="*")
    ap.add_argument("--corpus")
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--timeout", type=float, default=900)
    args = ap.parse_args()

    for path in args.images:
        print(f"\n{os.path.basename(path)} ({os.path.getsize(path):,} bytes)")
        print(f"  {'what':34} {'seconds':>9} {'peak RSS MiB':>13} {'functions':>10}")
        for case in CASES:
            got = one(case, path, args.timeout)
            if got is None:
                print(f"  {case:34} {'failed or timed out':>24}")
            else:
                print(f"  {case:34} {got[0]:9.3f} {got[1] / 1024:13.1f} {got[2]:10,}")

    if args.corpus:
        import korvane
        import pefile
        paths = [p for p in open(args.corpus).read().splitlines() if p]

        def pe_full(p):
            try:
                pefile.PE(p)
            except pefile.PEFormatError:
                pass

        def pe_fast(p):
            try:
                pefile.PE(p, fast_load=True)
            except pefile.PEFormatError:
                pass

        def kv(p):
            try:
                img = korvane.open(p)
                img.imports, img.exports, img.resources
            except korvane.Error:
                pass

        def kv_headers(p):
            try:
                korvane.open(p, parts="headers").FILE_HEADER
            except korvane.Error:
                pass

        print(f"\ncorpus: {len(paths)} files, files per second on one thread")
        rates = {}
        for name, read in [("korvane.open (all parts)", kv), ("korvane.open (headers)", kv_headers),
                           ("korvane.record (dump's JSON)", korvane.record), ("pefile.PE", pe_full),
                           ("pefile.PE fast_load", pe_fast)]:
            rates[name] = files_per_second(paths, read)
            print(f"  {name:30} {rates[name]:10.0f}")
        print(f"  korvane all parts / pefile full: {rates['korvane.open (all parts)'] / rates['pefile.PE']:.1f}x, "
              f"/ pefile fast_load: {rates['korvane.open (all parts)'] / rates['pefile.PE fast_load']:.1f}x")
        print("threads (korvane.open, all parts): files per second")
        base = None
        for n in [int(t) for t in args.threads.split(",")]:
            rate = files_per_second(paths * max(1, 2000 // max(1, len(paths))), kv, n)
            base = base or rate
            print(f"  {n:3} threads {rate:10.0f}  ({rate / base:.1f}x)")


if __name__ == "__main__":
    main()
