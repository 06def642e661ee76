"""Korvane's image model in Python: korvane.open(path_or_bytes) gives an
Image whose attributes are the PE image's tables, decoded with the GIL
released; Image.to_dict() is korvane-dump's JSON for the file. See
docs/python.md."""

import json
import os

from . import errors
from .errors import (BadSignature, CannotMap, CannotOpen, ChangedWhileRead, Error, NegativeLfanew,
                     NotEnoughMemory, NotPE, NtHeadersPastEnd, TooShort, Truncated)
from ._korvane import (DataDirectory, DosHeader, Export, ExportDirectory, FileHeader, FixedFileInfo,
                       Function, Image, ImportedDll, NtHeaders, OptionalHeader, ResourceData,
                       ResourceDirectory, ResourceEntry, Section, Sequence, VersionInfo)
from . import _korvane

__all__ = ["open", "scan", "record", "summary", "Image", "Error", "CannotOpen", "NotPE", "Truncated",
           "TooShort", "NtHeadersPastEnd", "NegativeLfanew", "BadSignature", "CannotMap",
           "NotEnoughMemory", "ChangedWhileRead", "PARTS"]

# The viewer's message when memory runs out.
NOT_ENOUGH_MEMORY = "Not enough memory to show this image."

# Every part `parts=` takes; each is a part of korvane-dump too.
PARTS = ("headers", "sections", "imports", "exports", "resources")

try:
    from collections.abc import Sequence as _Sequence
    _Sequence.register(Sequence)
except ImportError:  # pragma: no cover
    pass


def open(source, parts=None, name=None):  # noqa: A001 - the module's verb, as in gzip.open
    """Opens a PE image: `source` is a path (str or path object) or the
    image's bytes (bytes are read where they lie, any other buffer is copied
    once). `parts` (names from PARTS, or one comma-separated string) are
    decoded now; the others when first asked for. `name` is to_dict()'s
    fileName for bytes ("-" as korvane-dump names standard input). Raises a
    korvane.Error subclass for a file that is refused."""
    return _korvane.open(source, parts, name)


def _to_dict(self):
    """korvane-dump's JSON object for this file (`korvane-dump --json --only
    PARTS FILE`, its one element), made by the dump itself; the path is
    opened again by name for it. Raises korvane.Error if the dump refuses
    the file now."""
    record = json.loads(self._dump_json())
    if self.path is None:
        record["fileName"] = self._name
    return record


Image.to_dict = _to_dict


def record(path, parts=None):
    """korvane-dump's record of one path as a dict: the file's JSON object,
    or, for a file it refuses, {"schemaVersion", "fileName", "error",
    "reason"} as its NDJSON line gives it. Never raises for a file."""
    return _korvane.dump_record(path, parts)


def _first(*values):
    return next((v for v in values if v is not None), None)


def summary(source, parts=None):
    """One flat dict of the fields a table of many files wants (see
    docs/python.md): never raises for a file, a refusal fills `error`,
    `kind` and `reason`."""
    path = source if isinstance(source, str) or hasattr(source, "__fspath__") else None
    row = dict.fromkeys(SUMMARY_COLUMNS)
    row["path"] = None if path is None else str(path)
    try:
        with open(source, parts) as image:
            fh, oh = image.FILE_HEADER, image.OPTIONAL_HEADER
            row.update(size=image.size, layout=image.layout, machine=fh.Machine, timestamp=fh.TimeDateStamp,
                       characteristics=fh.Characteristics, subsystem=oh.Subsystem,
                       dll_characteristics=oh.DllCharacteristics, image_base=oh.ImageBase,
                       entry_point=oh.AddressOfEntryPoint, sections=len(image.sections))
            if "imports" in image.parts:
                dlls = image.imports
                row.update(dlls=len(dlls), imported_functions=sum(len(d.functions) for d in dlls),
                           imports_left_out=dlls.left_out)
            if "exports" in image.parts:
                exports = image.exports
                row.update(exports=0 if exports is None else len(exports.symbols),
                           export_dll=None if exports is None else exports.dll,
                           exports_left_out=False if exports is None else exports.symbols.left_out)
            if "resources" in image.parts:
                version = image.version_info
                if version is not None:
                    strings = version.strings
                    row.update(file_version=_first(version.file_version, strings.get("FileVersion")),
                               product_version=_first(version.product_version, strings.get("ProductVersion")),
                               company_name=strings.get("CompanyName"), product_name=strings.get("ProductName"),
                               original_filename=strings.get("OriginalFilename"))
    except Error as e:
        row.update(error=e.message, kind=e.kind, reason=e.detail)
    except MemoryError:
        row.update(error=NOT_ENOUGH_MEMORY, kind="NotEnoughMemory", reason="")
    return row


SUMMARY_COLUMNS = ("path", "error", "kind", "reason", "size", "layout", "machine", "timestamp",
                   "characteristics", "subsystem", "dll_characteristics", "image_base", "entry_point",
                   "sections", "dlls", "imported_functions", "imports_left_out", "exports", "export_dll",
                   "exports_left_out", "file_version", "product_version", "company_name", "product_name",
                   "original_filename")


def scan(paths, parts=None, threads=None):
    """korvane-dump's record of each path, read by `threads` threads (as
    many as a ThreadPoolExecutor's default when None; the GIL is released
    while the files are read and their JSON parsed), yielded as (path,
    record) in input order. A refused file's record has "error" and
    "reason"."""
    paths = list(paths)
    if threads is None:
        threads = min(32, (os.cpu_count() or 1) + 4)
    if threads < 1:
        raise ValueError("threads must be at least 1")
    # Batches of many files a thread: the threads start once a batch, the dicts are made as the batch is yielded.
    batch = _SCAN_BATCH_PER_THREAD * threads
    for start in range(0, len(paths), batch):
        some = paths[start:start + batch]
        yield from zip(some, _korvane.dump_records(some, parts, threads))


_SCAN_BATCH_PER_THREAD = 64
