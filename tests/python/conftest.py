"""What the Python tests share: korvane-dump (KORVANE_DUMP), the fuzz seeds,
the real PE files of this machine, and korvane-dump's records of them."""
import atexit
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
DUMP = os.environ.get("KORVANE_DUMP", str(SOURCE / "build/src/dump/korvane-dump"))


def seeds():
    """The fuzzer's seeds, and beside them two refused cuts of each: its first
    63 bytes (shorter than a DOS header) and its bytes up to the middle of
    the PE signature."""
    corpus = sorted(p for p in (SOURCE / "fuzz/corpus").iterdir() if p.is_file())
    cuts = pathlib.Path(tempfile.mkdtemp(prefix="korvane-seeds-"))
    atexit.register(shutil.rmtree, cuts, True)
    out = []
    for p in corpus:
        data = p.read_bytes()
        out.append(str(p))
        lfanew = int.from_bytes(data[60:64], "little")
        for name, size in (("dos", 63), ("signature", lfanew + 2)):
            cut = cuts / f"{p.name}.{name}"
            cut.write_bytes(data[:size])
            out.append(str(cut))
    return out


def real_files():
    out = subprocess.run([sys.executable, str(SOURCE / "tests/reference/pe_files.py")], check=True,
                         capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def dump_lines(paths, *options, stdin=None):
    """korvane-dump --ndjson's lines for `paths`, one per path, in order."""
    lines = []
    for start in range(0, len(paths), 500):
        run = subprocess.run([DUMP, "--ndjson", *options, "--", *paths[start:start + 500]], input=stdin,
                             capture_output=True)
        assert run.returncode in (0, 1), run.stderr
        lines += run.stdout.decode("utf-8").splitlines()
    assert len(lines) == len(paths)
    return lines


def dump_records(paths, *options):
    return [json.loads(line) for line in dump_lines(paths, *options)]


@pytest.fixture(scope="session")
def seed_paths():
    return seeds()


@pytest.fixture(scope="session")
def real_paths():
    return real_files()


@pytest.fixture(scope="session")
def seed_records(seed_paths):
    return dump_records(seed_paths)


def dos_stub(lfanew, size=64):
    """`size` bytes starting "MZ" with e_lfanew `lfanew`."""
    head = bytearray(max(size, 64))
    head[0:2] = b"MZ"
    head[0x3C:0x40] = lfanew.to_bytes(4, "little")
    return bytes(head[:size])
