"""What the Python tests share: korvane-dump (KORVANE_DUMP), the fuzz seeds,
the real PE files of this machine, and korvane-dump's records of them."""
import atexit
import json
import os
import pathlib
import shutil
import struct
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

def many_imports(dlls, functions):
    """A PE32 image whose `dlls` import descriptors each import the same
    `functions` functions by name (one lookup table and one address table
    shared by all): a long decode from a short file."""
    section_rva, section_at = 0x1000, 0x200
    body = bytearray()
    descriptors = 0
    body += bytes(20 * (dlls + 1))
    dll_name = len(body)
    body += b"MANY.dll\0\0"
    names = []
    for f in range(functions):
        names.append(len(body))
        entry = struct.pack("<H", f % 0x10000) + b"fn%07u\0" % f
        body += entry + (b"\0" if len(entry) % 2 else b"")
    lookup = len(body)
    body += b"".join(struct.pack("<I", section_rva + n) for n in names) + bytes(4)
    addresses = len(body)
    body += b"".join(struct.pack("<I", section_rva + n) for n in names) + bytes(4)
    for d in range(dlls):
        struct.pack_into("<IIIII", body, descriptors + 20 * d, section_rva + lookup, 0, 0, section_rva + dll_name,
                         section_rva + addresses)
    raw = (len(body) + 0x1FF) & ~0x1FF
    body += bytes(raw - len(body))
    head = bytearray(section_at)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x40)
    head[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, 0x44, 0x14C, 1, 0, 0, 0, 0xE0, 0x0102)
    o = 0x58
    struct.pack_into("<HBBIIIIII", head, o, 0x10B, 14, 0, 0, raw, 0, section_rva, section_rva, section_rva)
    struct.pack_into("<III", head, o + 28, 0x400000, 0x1000, 0x200)
    struct.pack_into("<HH", head, o + 48, 6, 0)
    size_of_image = section_rva + ((raw + 0xFFF) & ~0xFFF)
    struct.pack_into("<II", head, o + 56, size_of_image, section_at)
    struct.pack_into("<H", head, o + 68, 3)
    struct.pack_into("<IIII", head, o + 72, 0x100000, 0x1000, 0x100000, 0x1000)
    struct.pack_into("<I", head, o + 92, 16)
    struct.pack_into("<II", head, o + 96 + 8, section_rva, 20 * (dlls + 1))
    s = o + 0xE0
    head[s:s + 8] = b".idata\0\0"
    struct.pack_into("<IIII", head, s + 8, len(body), section_rva, raw, section_at)
    struct.pack_into("<I", head, s + 36, 0xC0000040)
    return bytes(head + body)
