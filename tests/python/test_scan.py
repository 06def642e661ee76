"""The scans: korvane.scan over threads, and korvane.dask.scan on a
LocalCluster, give korvane-dump's NDJSON records of the same files, in
order, refusals included; the flat table has a row per file."""
import json

import pytest

import korvane
import korvane.dask
from conftest import dump_lines

LOOPBACK = {"dashboard_address": "127.0.0.1:0", "worker_dashboard_address": "127.0.0.1:0"}


def test_threads_give_what_one_thread_gives(seed_paths, seed_records):
    one = list(korvane.scan(seed_paths, threads=1))
    assert [p for p, _ in one] == seed_paths
    assert [r for _, r in one] == seed_records
    assert list(korvane.scan(seed_paths, threads=8)) == one
    refused = [r for _, r in one if "error" in r]
    assert refused and all(set(r) == {"schemaVersion", "fileName", "error", "reason"} for r in refused)


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    # Two workers in this process; what the cluster serves listens on loopback only.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=False, **LOOPBACK) as cluster, \
            distributed.Client(cluster, timeout=60) as c:
        yield c


def test_dask_scan_is_the_dumps_ndjson(client, seed_paths, seed_records):
    bag = korvane.dask.scan(seed_paths, partition_size=100)
    assert bag.npartitions == (len(seed_paths) + 99) // 100
    assert bag.compute() == seed_records
    lines = korvane.dask.scan(seed_paths[:300], form="ndjson", client=client, partition_size=37).compute()
    assert lines == dump_lines(seed_paths[:300])


def test_dask_scan_of_parts(client, seed_paths):
    some = seed_paths[:120]
    got = korvane.dask.scan(some, parts=["headers", "imports"], partition_size=7).compute()
    assert got == [json.loads(line) for line in dump_lines(some, "--only", "headers,imports")]


def test_dask_table(client, seed_paths, seed_records):
    df = korvane.dask.to_dataframe(seed_paths, partition_size=200).compute()
    assert list(df["path"]) == seed_paths
    assert list(df.columns) == list(korvane.SUMMARY_COLUMNS)
    for (_, row), record in zip(df.iterrows(), seed_records):
        if "peInfo" in record:
            assert row["machine"] == record["peInfo"]["Machine"]["value"]
            assert row["sections"] == len(record["sections"])
            assert row["error"] is None
        else:
            assert row["error"] == record["error"] and row["kind"]


def test_dask_worker_processes(seed_paths, seed_records):
    """Workers of their own import the module and send records back (loopback only)."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  **LOOPBACK) as cluster, distributed.Client(cluster, timeout=120) as c:
        got = korvane.dask.scan(seed_paths[:200], client=c, partition_size=25).compute(scheduler=c)
    assert got == seed_records[:200]


def test_scan_arguments():
    with pytest.raises(ValueError):
        korvane.dask.scan(["a"], form="xml")
    with pytest.raises(ValueError):
        korvane.dask.scan(["a"], partition_size=0)
    assert korvane.dask.scan(["a", "b"], partition_size=1).npartitions == 2
