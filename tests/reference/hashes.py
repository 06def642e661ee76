"""The imphash, the checksum, the Rich header hash and the file's digests of
every real PE file on this machine (and of the files given), as Korvane's
model decodes them, held to pefile's get_imphash, generate_checksum,
verify_checksum and get_rich_header_hash, and to hashlib.

    python3 hashes.py HASH_PROBE [FILE...]

Exits 77 (skipped) when pefile is not installed or no PE file is found, 1
when a value differs, else 0. pefile takes some files for broken where the
loader does not (it raises): those are counted apart, not compared.
"""

import hashlib
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_files import real_pe_files  # noqa: E402

SKIP = 77


def held_to_yara(files, ours):
    """The imphash and the Rich header's decoded bytes as yara's pe module
    has them (pe.imphash(), pe.rich_signature.clear_data), where yara's
    Python module is installed."""
    try:
        import yara
    except ImportError:
        print("yara not installed: not compared with it")
        return 0
    rules = yara.compile(source='import "pe" rule imphash { condition: pe.imphash() == ext }',
                         externals={"ext": ""})
    differs = 0
    for path in files:
        v = ours.get(path)
        if not v or not v.get("valid"):
            continue
        seen = {}

        def keep(data):
            seen.update(data)
            return yara.CALLBACK_CONTINUE

        matched = rules.match(path, externals={"ext": v["imphash"]}, modules_callback=keep)
        if v["imphash"] and not matched:
            differs += 1
            print(f"DIFFERS {path} imphash: ours {v['imphash']!r}, not yara's")
        clear = (seen.get("rich_signature") or {}).get("clear_data")
        theirs = hashlib.md5(clear).hexdigest() if clear else ""
        if theirs != v["richHash"]:
            differs += 1
            print(f"DIFFERS {path} richHash: ours {v['richHash']!r}, yara {theirs!r}")
    return differs


def main():
    try:
        import pefile
    except ImportError:
        # Debian's python3-pefile is its own Python's, which may not be the one on PATH.
        if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        print("skipped: pefile is not installed (apt-get install python3-pefile)")
        return SKIP
    probe = sys.argv[1]
    files = sys.argv[2:] + real_pe_files()
    if not files:
        print("skipped: no PE files found")
        return SKIP
    ours = {}
    for i in range(0, len(files), 200):
        out = subprocess.run([probe] + files[i:i + 200], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            v = json.loads(line)
            ours[v["path"]] = v
    differs = compared = refused = 0
    imphashes = riches = 0
    for path in files:
        v = ours.get(path)
        if not v or not v.get("valid"):
            continue
        try:
            pe = pefile.PE(path, fast_load=True)
            pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
            # What full_load sets up for get_rich_header_hash, without the other directories.
            rich = pe.parse_rich_header()
            theirs = {
                "imphash": pe.get_imphash(),
                "checksumComputed": pe.generate_checksum() & 0xFFFFFFFF,
                "checksumStored": pe.OPTIONAL_HEADER.CheckSum,
                "richHash": hashlib.md5(rich["clear_data"]).hexdigest() if rich else "",
            }
            valid = pe.verify_checksum()
        except Exception as e:  # pefile refuses the file
            refused += 1
            print(f"pefile refused {path}: {e}")
            continue
        with open(path, "rb") as f:
            data = f.read()
        theirs["md5"] = hashlib.md5(data).hexdigest()
        theirs["sha1"] = hashlib.sha1(data).hexdigest()
        theirs["sha256"] = hashlib.sha256(data).hexdigest()
        compared += 1
        imphashes += bool(theirs["imphash"])
        riches += bool(theirs["richHash"])
        for key, value in theirs.items():
            if v[key] != value:
                differs += 1
                print(f"DIFFERS {path} {key}: ours {v[key]!r}, pefile {value!r}")
        # pefile's verify_checksum: the stored value equals the computed one (0 too, when it computes 0).
        ours_valid = v["checksumState"] == "valid" or (v["checksumStored"] == 0 and v["checksumComputed"] == 0)
        if ours_valid != valid:
            differs += 1
            print(f"DIFFERS {path} checksum validity: ours {v['checksumState']}, pefile {valid}")
    differs += held_to_yara(files, ours)
    print(f"{compared} files compared ({imphashes} with an imphash, {riches} with a Rich header), "
          f"{refused} refused by pefile, {differs} differences")
    return 1 if differs else 0


if __name__ == "__main__":
    sys.exit(main())
