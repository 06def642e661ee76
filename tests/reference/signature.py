"""The signatures of every signed PE file on this machine (Debian's signed
EFI programs among them) and of the files given, as Korvane's model
decodes them, held to `osslsigncode verify`: the signed and the computed
Authentihash, whether they match, and the signer's subject and serial, of
every signature (nested ones included, in osslsigncode's order). Also
times both, per file.

    python3 signature.py HASH_PROBE [FILE...]

Exits 77 (skipped) when osslsigncode is missing or no signed file is found,
1 when a value differs, else 0.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_files import real_pe_files  # noqa: E402

SKIP = 77


def signed(path):
    """True when data directory 4 is not zero."""
    with open(path, "rb") as f:
        data = f.read(4096)
    lfanew = int.from_bytes(data[60:64], "little")
    magic = int.from_bytes(data[lfanew + 24:lfanew + 26], "little")
    at = lfanew + 24 + (0x70 if magic == 0x20B else 0x60) + 4 * 8
    return data[at:at + 8] != b"\0" * 8 and len(data) >= at + 8


def osslsigncode(path):
    out = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True, text=True).stdout
    sigs = []
    for block in re.split(r"\nSignature Index: ", "\n" + out)[1:]:
        field = lambda label: (re.search(label + r"\s*:\s*(\S+)", block) or [None, ""])[1]
        signer = block.split("Signer's certificate:", 1)[-1]
        subject = (re.search(r"Subject: (.*)", signer) or [None, ""])[1].strip()
        serial = (re.search(r"Serial : (\S+)", signer) or [None, ""])[1]
        sigs.append({
            "signed": field("Current message digest").lower(),
            "computed": field("Calculated message digest").lower(),
            "subject": subject,
            "serial": serial.lower(),
        })
    return sigs


def split_entries(path, entries, work):
    """Copies of the file with one table entry each: osslsigncode reads a
    table of one entry only, while a table may hold several (shim carries
    one signature for each of two Microsoft CAs). The signed bytes, which
    end where the table starts, stay as they are."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    start = entries[0]["offset"]
    lfanew = int.from_bytes(data[60:64], "little")
    magic = int.from_bytes(data[lfanew + 24:lfanew + 26], "little")
    size_at = lfanew + 24 + (0x70 if magic == 0x20B else 0x60) + 4 * 8 + 4
    copies = []
    for i, e in enumerate(entries):
        entry = data[e["offset"]:e["offset"] + e["length"]]
        entry += b"\0" * (-len(entry) % 8)
        copy = data[:start] + entry
        copy[size_at:size_at + 4] = len(entry).to_bytes(4, "little")
        name = os.path.join(work, f"entry{i}.efi")
        with open(name, "wb") as f:
            f.write(copy)
        copies.append((name, e["signature"]))
    return copies


def slashed(subject):
    """"CN=a, O=b" as osslsigncode writes it: "/CN=a/O=b"."""
    return "".join("/" + part for part in re.split(r", (?=[A-Za-z0-9.]+=)", subject)) if subject else ""


def main():
    if not shutil.which("osslsigncode"):
        print("skipped: osslsigncode is not installed")
        return SKIP
    probe = sys.argv[1]
    files = [f for f in sys.argv[2:] + real_pe_files() if signed(f)]
    if not files:
        print("skipped: no signed PE files found")
        return SKIP
    differs = 0
    ours_total = theirs_total = 0.0
    for path in files:
        start = time.perf_counter()
        v = json.loads(subprocess.run([probe, "--signature-only", path], check=True, capture_output=True,
                                      text=True).stdout)
        ours_total += time.perf_counter() - start
        start = time.perf_counter()
        theirs = osslsigncode(path)
        theirs_total += time.perf_counter() - start
        ours = v["signatures"]
        if not theirs and len(v["entries"]) > 1:
            with tempfile.TemporaryDirectory() as work:
                for copy, first in split_entries(path, v["entries"], work):
                    theirs += osslsigncode(copy)
            print(f"{path}: {len(v['entries'])} table entries, read by osslsigncode one copy at a time")
        if len(ours) != len(theirs):
            differs += 1
            print(f"DIFFERS {path}: {len(ours)} signatures, osslsigncode {len(theirs)}")
        for i, (a, b) in enumerate(zip(ours, theirs)):
            pairs = [("signed", a["signed"], b["signed"]), ("computed", a["computed"], b["computed"]),
                     ("matches", a["matches"], b["signed"] == b["computed"]),
                     ("subject", slashed(a.get("subject", "")), b["subject"]),
                     ("serial", a.get("serial", ""), b["serial"])]
            for key, x, y in pairs:
                if x != y:
                    differs += 1
                    print(f"DIFFERS {path} signature {i} {key}: ours {x!r}, osslsigncode {y!r}")
        print(f"{path}: {v['verdict']}; {len(ours)} signature(s)")
    print(f"{len(files)} signed files, {differs} differences; "
          f"korvane {ours_total:.3f} s, osslsigncode verify {theirs_total:.3f} s")
    return 1 if differs else 0


if __name__ == "__main__":
    sys.exit(main())
