"""The Dask scan on a LocalCluster of 1, 2, 4 and 8 worker processes (one
thread each, loopback only): files per second over a corpus (each path of
LIST repeated to at least --files paths), with korvane-dump's records taken
back to the client.

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_dask.py LIST [--files 10000] [--workers 1,2,4,8]"""
import argparse
import time

import korvane.dask


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("list")
    ap.add_argument("--files", type=int, default=10000)
    ap.add_argument("--workers", default="1,2,4,8")
    ap.add_argument("--form", default="dict", choices=["dict", "ndjson", "summary"])
    args = ap.parse_args()
    from distributed import Client, LocalCluster

    paths = [p for p in open(args.list).read().splitlines() if p]
    paths = (paths * (args.files // len(paths) + 1))[:max(args.files, len(paths))]
    base = None
    for n in [int(w) for w in args.workers.split(",")]:
        with LocalCluster(n_workers=n, threads_per_worker=1, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                          worker_dashboard_address="127.0.0.1:0", silence_logs=40) as cluster, \
                Client(cluster) as client:
            client.submit(lambda: korvane.open).result()  # workers up and the module imported
            start = time.perf_counter()
            got = korvane.dask.scan(paths, form=args.form).compute(scheduler=client)
            rate = len(got) / (time.perf_counter() - start)
        base = base or rate
        print(f"{n} workers: {rate:8.0f} files/s ({rate / base:.1f}x), {len(got)} records ({args.form})")


if __name__ == "__main__":
    main()
