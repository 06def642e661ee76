"""The scans: korvane.scan over threads, and korvane.dask.scan on a
LocalCluster, give korvane-dump's NDJSON records of the same files, in
order, refusals included; the flat table has a row per file."""
import json
import sys
import threading
import time

import pytest

import korvane
import korvane.dask
from conftest import SOURCE, dump_lines, many_imports

SAMPLE = SOURCE / "fuzz/corpus/sample.exe"

LOOPBACK = {"dashboard_address": "127.0.0.1:0", "worker_dashboard_address": "127.0.0.1:0"}


def test_threads_give_what_one_thread_gives(seed_paths, seed_records):
    one = list(korvane.scan(seed_paths, threads=1))
    assert [p for p, _ in one] == seed_paths
    assert [r for _, r in one] == seed_records
    assert list(korvane.scan(seed_paths, threads=8)) == one
    refused = [r for _, r in one if "error" in r]
    assert refused and all(set(r) == {"schemaVersion", "fileName", "error", "reason"} for r in refused)


def test_scans_keep_order_and_repeats(tmp_path):
    """Paths out of order, repeated and refused come back one record each, as given."""
    a, b = str(SOURCE / "fuzz/corpus/sample.exe"), str(SOURCE / "fuzz/corpus/exports.dll")
    paths = [b, a, b, str(tmp_path / "missing"), a, b]
    for threads in (1, 4):
        got = list(korvane.scan(paths, threads=threads))
        assert [p for p, _ in got] == paths and [r["fileName"] for _, r in got] == paths
    bag = korvane.dask.scan(paths, partition_size=2)
    assert [r["fileName"] for r in bag.compute(scheduler="sync")] == paths


def ticks_during(call):
    """How often another thread ran while `call` ran. The switch interval is
    made long, so that the other thread runs only where the call lets the
    GIL go: not at all while it is held, some thousands of times a second
    once it is released."""
    ticks, stop = [], threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0)  # lets the GIL go each round

    interval = sys.getswitchinterval()
    sys.setswitchinterval(10)
    ticker = threading.Thread(target=tick)
    try:
        ticker.start()
        while not ticks:
            time.sleep(0.001)
        start = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
        sys.setswitchinterval(interval)
    return sum(1 for t in ticks if start < t < end)


def test_the_gil_is_released_while_a_file_is_read(tmp_path):
    """Each long read lets another thread run: in one of five tries at least
    (a loaded machine may not give that thread a core at once), it runs more
    than a few times during the call, which a held GIL never lets it."""
    big = many_imports(1000, 2000)  # two million functions: a decode of tens of milliseconds
    (tmp_path / "big.exe").write_bytes(big)
    (tmp_path / "dumped.exe").write_bytes(many_imports(40, 2000))
    big_path, dumped = str(tmp_path / "big.exe"), str(tmp_path / "dumped.exe")
    calls = {"open(path)": lambda: korvane.open(big_path),
             "open(bytes)": lambda: korvane.open(big),
             "imports on first use": lambda: korvane.open(big_path, parts="headers").imports,
             # record() and to_dict() then parse the JSON into a dict, which holds the GIL by nature.
             "record(path)'s dump": lambda: korvane._korvane.dump_json(dumped, None),
             "to_dict's dump": korvane.open(dumped)._dump_json}
    for name, call in calls.items():
        counts = []
        for _ in range(5):
            counts.append(ticks_during(call))
            if counts[-1] > 50:
                break
        assert max(counts) > 50, (name, counts)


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


@pytest.mark.parametrize("count", [3, 4, 5, 9])
def test_scans_across_batches_keep_order(seed_paths, seed_records, monkeypatch, count):
    """Batches of 2 files a thread on 2 threads: one short of a batch, one whole, one and a bit, and more."""
    monkeypatch.setattr(korvane, "_SCAN_BATCH_PER_THREAD", 2)
    paths = (seed_paths * 9)[:count][::-1]
    expected = dict(zip(seed_paths, seed_records))
    assert list(korvane.scan(paths, threads=2)) == [(p, expected[p]) for p in paths]
    assert list(korvane.scan(paths[:1], threads=8)) == [(paths[0], expected[paths[0]])]


def test_scan_arguments():
    with pytest.raises(ValueError):
        list(korvane.scan(["a"], threads=0))
    assert list(korvane.scan([], threads=1)) == []
    with pytest.raises(ValueError):
        korvane.dask.scan(["a"], form="xml")
    with pytest.raises(ValueError):
        korvane.dask.scan(["a"], partition_size=0)
    assert korvane.dask.scan(["a", "b"], partition_size=1).npartitions == 2


def test_summary_rows(real_paths, tmp_path):
    versioned = 0
    for path in real_paths:
        row = korvane.summary(path)
        assert list(row) == list(korvane.SUMMARY_COLUMNS) and row["path"] == path
        if row["error"] is not None:
            continue
        image = korvane.open(path)
        assert (row["machine"], row["sections"], row["dlls"]) == \
            (image.FILE_HEADER.Machine, len(image.sections), len(image.imports))
        assert row["imported_functions"] == sum(len(d.functions) for d in image.imports)
        exports = image.exports
        assert (row["exports"], row["export_dll"]) == \
            ((0, None) if exports is None else (len(exports.symbols), exports.dll))
        if image.version_info is not None and image.version_info.file_version is not None:
            assert row["file_version"] == image.version_info.file_version
            assert row["company_name"] == image.version_info.strings.get("CompanyName")
            versioned += 1
    missing = korvane.summary(str(tmp_path / "none.exe"))
    assert (missing["error"], missing["kind"], missing["machine"]) == ("Could not open file!", "CannotOpen", None)
    dll = korvane.summary(str(SOURCE / "fuzz/corpus/exports.dll"))
    assert (dll["dlls"], dll["imported_functions"], dll["exports"], dll["export_dll"]) == (0, 0, 6, "TEST.dll")
    headers_only = korvane.summary(str(SAMPLE), parts="headers")
    assert headers_only["machine"] == 0x14C and headers_only["dlls"] is None
