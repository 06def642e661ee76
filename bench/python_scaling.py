"""How korvane's Python scans scale, on the cores this process may use
(run it under taskset, on cores bench/free_cores.py names):

- files per second on one core: korvane.open (all parts) against
  pefile.PE (full load) and pefile.PE(fast_load=True), on the same files;
- threads: korvane.open (all parts) on a ThreadPoolExecutor, one file a
  call, and korvane.scan (korvane-dump's records as dicts), 1 and N threads;
- Dask: korvane.dask.scan on a LocalCluster of 1 and N one-thread workers,
  the records counted on the workers and, separately, brought back to the
  client as NDJSON lines;
- peak memory of one Dask worker scanning IMAGE (the 10^6-import image):
  its resident size before and its peak after, for each form.

Each rate is measured --repeat times: the median and the range are printed.
LIST files name paths, one a line, each repeated to at least --files paths.

    taskset -c $(python3 bench/free_cores.py 8) env PYTHONPATH=build/python /usr/bin/python3 \\
        bench/python_scaling.py real=/tmp/real.txt generated=/tmp/gen/list.txt --image IMAGE"""
import argparse
import os
import statistics
import time
from concurrent.futures import ThreadPoolExecutor

import korvane
import korvane.dask


def read_all(path):
    try:
        image = korvane.open(path)
        image.imports, image.exports, image.resources
    except korvane.Error:
        pass


def pefile_reader(fast):
    import pefile

    def read(path):
        try:
            pefile.PE(path, fast_load=fast).close()
        except pefile.PEFormatError:
            pass
    return read


def rate(work, count, repeat):
    rates = []
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        rates.append(count / (time.perf_counter() - start))
    return statistics.median(rates), min(rates), max(rates)


def show(label, got, base=None):
    median, low, high = got
    ratio = f"  {median / base[0]:5.1f}x" if base else ""
    print(f"  {label:44} {median:9.0f} files/s  ({low:.0f}..{high:.0f}){ratio}", flush=True)


def on_threads(paths, n, read):
    with ThreadPoolExecutor(n) as pool:
        for _ in pool.map(read, paths):
            pass


def scan_threads(paths, n):
    for _ in korvane.scan(paths, threads=n):
        pass


def cluster(n):
    import logging

    from distributed import Client, LocalCluster

    logging.getLogger("distributed").setLevel(logging.CRITICAL)  # the workers' noise when a cluster closes

    c = LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                     dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0", silence_logs=40)
    client = Client(c)
    client.run(lambda: __import__("korvane").open)  # every worker up, the module imported
    return c, client


def _resident():
    """This process's resident size and its peak since the last reset, in MiB (VmRSS, VmHWM)."""
    fields = dict(line.split(":", 1) for line in open("/proc/self/status"))
    return int(fields["VmRSS"].split()[0]) / 1024, int(fields["VmHWM"].split()[0]) / 1024


def _reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak resident size starts again from the current one
    return _resident()


def peak_memory(image, form):
    """A one-worker cluster's resident size before and its peak while scanning `image` in `form`."""
    c, client = cluster(1)
    try:
        before = list(client.run(_reset_peak).values())[0][0]
        parts = "headers,sections,imports,exports" if form == "summary" else None
        korvane.dask.scan([image], parts=parts, form=form).map(len).compute(scheduler=client)
        peak = list(client.run(_resident).values())[0][1]
        return before, peak
    finally:
        client.close()
        c.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpora", nargs="*", help="NAME=LIST")
    ap.add_argument("--files", type=int, default=20000, help="paths a threads or Dask run reads, at least")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--image", help="the 10^6-import image, for a worker's peak memory")
    ap.add_argument("--no-pefile", action="store_true")
    args = ap.parse_args()
    n = args.threads
    print(f"cores: {sorted(os.sched_getaffinity(0))}")

    for spec in args.corpora:
        name, _, listing = spec.partition("=")
        once = [p for p in open(listing).read().splitlines() if p]
        paths = (once * (args.files // len(once) + 1))[:max(args.files, len(once))]
        print(f"\n{name}: {len(once)} files ({sum(os.path.getsize(p) for p in once) / len(once) / 1024:.0f} KiB "
              f"each on average), runs of {len(paths)}")
        print(" one thread:")
        one = rate(lambda: on_threads(once, 1, read_all), len(once), args.repeat)
        show("korvane.open (all parts)", one)
        if not args.no_pefile:
            for label, fast in (("pefile.PE (full load)", False), ("pefile.PE fast_load", True)):
                got = rate(lambda: on_threads(once, 1, pefile_reader(fast)), len(once), 1)
                show(label, got)
                print(f"  {'':44} korvane.open / {label}: {one[0] / got[0]:.1f}x")
        for label, work in (("korvane.open (all parts) on a thread pool", lambda k: on_threads(paths, k, read_all)),
                            ("korvane.scan (records as dicts)", lambda k: scan_threads(paths, k))):
            print(f" {label}:")
            base = rate(lambda: work(1), len(paths), args.repeat)
            show("1 thread", base)
            show(f"{n} threads", rate(lambda: work(n), len(paths), args.repeat), base)
        for label, finish in (("Dask, records counted on the workers", lambda bag: bag.map(len).sum()),
                              ("Dask, NDJSON lines to the client", lambda bag: bag)):
            print(f" {label}:")
            base = None
            for k in (1, n):
                c, client = cluster(k)
                form = "dict" if "counted" in label else "ndjson"
                try:
                    got = rate(lambda: finish(korvane.dask.scan(paths, form=form)).compute(scheduler=client),
                               len(paths), args.repeat)
                finally:
                    client.close()
                    c.close()
                show(f"{k} worker{'s' if k > 1 else ''}", got, base)
                base = base or got

    if args.image:
        print(f"\npeak memory of one Dask worker, {os.path.basename(args.image)}:")
        for form in ("summary", "ndjson", "dict"):
            before, after = peak_memory(args.image, form)
            print(f"  form={form:8} {before:7.1f} MiB before, {after:7.1f} MiB peak", flush=True)


if __name__ == "__main__":
    main()
