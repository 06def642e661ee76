"""Files per second of korvane.dask.scan on a LocalCluster of N one-thread
workers, for each partition size given: the measurement behind
korvane.dask.DEFAULT_PARTITION_SIZE. Run it under taskset on the cores
bench/free_cores.py names.

    taskset -c $(python3 bench/free_cores.py 8) env PYTHONPATH=build/python /usr/bin/python3 \\
        bench/python_partitions.py /tmp/gen/list.txt --workers 8 --sizes 16,64,256,1024"""
import argparse
import statistics
import time

import korvane.dask

from python_scaling import cluster


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("listing")
    ap.add_argument("--workers", type=int, default=8)
    ap.add_argument("--sizes", default="16,64,256,1024")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    paths = [p for p in open(args.listing).read().splitlines() if p]
    c, client = cluster(args.workers)
    try:
        for size in (int(s) for s in args.sizes.split(",")):
            rates = []
            for run in range(args.repeat):
                # Turned a little each run: a bag of other keys, so that no result is found already made.
                turned = paths[run + 1:] + paths[:run + 1]
                start = time.perf_counter()
                korvane.dask.scan(turned, partition_size=size).map(len).sum().compute(scheduler=client)
                rates.append(len(paths) / (time.perf_counter() - start))
            print(f"  partition_size={size:5}  {statistics.median(rates):8.0f} files/s "
                  f"({min(rates):.0f}..{max(rates):.0f})", flush=True)
    finally:
        client.close()
        c.close()


if __name__ == "__main__":
    main()
