"""Scans every file under DIR on a Dask cluster and writes korvane-dump's
NDJSON record of each, in path order, to FILE.ndjson.

    PYTHONPATH=build/python /usr/bin/python3 examples/scan_corpus.py DIR --workers 4 --out corpus.ndjson
    ... --scheduler tcp://HOST:8786    a running cluster instead of a local one

A file Korvane refuses is a record with "error" and "reason"; the scan goes on."""
import argparse
import json
import os
import sys

import korvane.dask


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir")
    ap.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local worker processes")
    ap.add_argument("--scheduler", help="address of a running scheduler (then --workers is not used)")
    ap.add_argument("--parts", help="comma-separated: headers,sections,imports,exports")
    ap.add_argument("--partition-size", type=int, default=korvane.dask.DEFAULT_PARTITION_SIZE)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    from distributed import Client, LocalCluster

    paths = sorted(os.path.join(d, f) for d, _, files in os.walk(args.dir) for f in files
                   if os.path.isfile(os.path.join(d, f)) and not os.path.islink(os.path.join(d, f)))
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        # Everything the local cluster serves listens on loopback only.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    with client:
        bag = korvane.dask.scan(paths, parts=args.parts, partition_size=args.partition_size, form="ndjson")
        refused = 0
        # Every batch runs at once; each is written, in order, as it is taken back.
        futures = client.compute(bag.to_delayed())
        with open(args.out, "w", encoding="utf-8") as out:
            for future in futures:
                for line in future.result():
                    # A refusal's record is short and has no fileSize.
                    refused += len(line) < 65536 and "fileSize" not in json.loads(line)
                    out.write(line + "\n")
                future.release()
    print(f"{len(paths)} files, {refused} refused: {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
