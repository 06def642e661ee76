"""Korvane over a Dask cluster: korvane.dask.scan(paths) is a Dask bag of
korvane-dump's per-file records, read in batches (one task a batch, the GIL
released while each file is read), on whatever scheduler the bag is computed
by: a distributed.Client's cluster, a LocalCluster, or Dask's own. No file
fails the job: a refused file is a record with "error" and "reason", as
korvane-dump's NDJSON gives it. Every worker needs this package and the
files at the same paths (shared storage). See docs/python.md."""

import json

import korvane

# Files a task reads: enough that a task's overhead (some 8 ms) is small
# beside its work, few enough that a corpus spreads over many workers.
# Measured with bench/python_partitions.py on 8 workers over 10,000 small
# files: 256 and 512 alike, a quarter faster than 64 or 128.
DEFAULT_PARTITION_SIZE = 256

_FORMS = ("dict", "ndjson", "summary")


def _read_batch(paths, parts, form):
    """One task: the records of a batch of paths, in order."""
    out = []
    for path in paths:
        if form == "summary":
            out.append(korvane.summary(path, parts))
            continue
        try:
            # The record made a dict in C++, or the line made str at once: the JSON text is never held thrice.
            out.append(korvane._korvane.dump_line(path, parts) if form == "ndjson"
                       else korvane._korvane.dump_record(path, parts))
        except MemoryError:
            # Memory ran out once the dump's output had begun: the file's record is a refusal.
            refusal = {"schemaVersion": 1, "fileName": path, "error": korvane.NOT_ENOUGH_MEMORY, "reason": ""}
            out.append(json.dumps(refusal, ensure_ascii=False, separators=(",", ":")) if form == "ndjson"
                       else refusal)
    return out


def scan(paths, parts=None, client=None, partition_size=DEFAULT_PARTITION_SIZE, form="dict"):
    """A dask.bag.Bag of one record per path, in input order.

    form="dict": korvane-dump's JSON object for each file (as
    korvane.record gives it); "ndjson": the same as korvane-dump --ndjson's
    lines (str, no newline); "summary": korvane.summary's flat dicts (see
    to_dataframe). `parts` chooses what is read, as in korvane.open. With a
    `client`, the bag is persisted on its cluster (the work starts at once);
    without one it is lazy and runs where it is computed (a Client made
    earlier is Dask's default)."""
    import dask.bag as db

    if form not in _FORMS:
        raise ValueError(f"form is one of {', '.join(_FORMS)}, not {form!r}")
    if partition_size < 1:
        raise ValueError("partition_size must be at least 1")
    if parts is not None and not isinstance(parts, str):
        parts = list(parts)
    paths = [str(p) for p in paths]
    bag = db.from_sequence(paths, partition_size=partition_size).map_partitions(_read_batch, parts, form)
    return client.persist(bag) if client is not None else bag


def _meta():
    import pandas as pd

    kinds = {"size": "Int64", "machine": "Int64", "timestamp": "Int64", "characteristics": "Int64",
             "subsystem": "Int64", "dll_characteristics": "Int64", "image_base": "UInt64", "entry_point": "Int64",
             "sections": "Int64", "dlls": "Int64", "imported_functions": "Int64", "exports": "Int64",
             "imports_left_out": "boolean", "exports_left_out": "boolean"}
    return pd.DataFrame({c: pd.Series(dtype=kinds.get(c, "object")) for c in korvane.SUMMARY_COLUMNS})


def to_dataframe(paths, parts=None, client=None, partition_size=DEFAULT_PARTITION_SIZE):
    """A dask DataFrame of korvane.summary's flat fields, one row per path
    (columns korvane.SUMMARY_COLUMNS; a refused file has `error` set and the
    image's fields missing)."""
    meta = _meta()

    def frame(rows):
        import pandas as pd

        return pd.DataFrame(list(rows), columns=list(korvane.SUMMARY_COLUMNS)).astype(meta.dtypes.to_dict())

    import dask
    import dask.dataframe as dd

    bag = scan(paths, parts, None, partition_size, form="summary")
    df = dd.from_delayed([dask.delayed(frame)(batch) for batch in bag.to_delayed()], meta=meta)
    return client.persist(df) if client is not None else df
