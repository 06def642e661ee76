"""The model's Rich header beside pefile's RICH_HEADER and yara's
pe.rich_signature, field by field, on every real PE file of this machine
that either tool finds one in.
    python3 rich.py KORVANE_DECODE_DIRECTORIES

pefile looks for "Rich" forwards from 0x80 and takes "DanS" to be at 0x80;
yara gives the header's offset, key and bytes. Neither computes the
checksum: the model's computed checksum must equal the key on every file
that a linker wrote (both tools finding the header is taken as that)."""
import struct
import sys

import pe_files

pefile = pe_files.need("pefile")
yara = pe_files.need("yara")
RULES = yara.compile(source='import "pe" rule whole { condition: true }')


def yara_rich(data):
    found = {}

    def keep(module):
        if module.get("module") == "pe":
            found.update(module.get("rich_signature") or {})
        return yara.CALLBACK_CONTINUE

    RULES.match(data=data, modules_callback=keep)
    return found if found.get("key") is not None else None


def compare(ours, data):
    pe = pefile.PE(data=data, fast_load=True)
    theirs = pe.parse_rich_header()
    ys = yara_rich(data)
    rich = ours["rich"]
    if theirs is None and ys is None:
        return None
    problems = []
    if rich["state"] != 1:
        return [f"state {rich['state']} damage {rich['damage']}: pefile or yara found a header"]
    raw = bytes.fromhex(rich["raw"])
    if theirs is not None:
        if rich["dansOffset"] != 0x80:
            problems.append(f"DanS at {rich['dansOffset']:#x}, pefile's at 0x80")
        if struct.pack("<I", rich["key"]) != theirs["key"]:
            problems.append(f"key {rich['key']:08X}, pefile's {theirs['key'].hex()}")
        mine = [v for e in rich["entries"] for v in ((e["productId"] << 16) | e["build"], e["count"])]
        if mine != theirs["values"]:
            problems.append(f"entries differ: {len(mine) // 2} against pefile's {len(theirs['values']) // 2}")
        if raw[:-8] != theirs["raw_data"]:
            problems.append("the stored bytes differ from pefile's raw_data")
    if ys is not None:
        if ys["offset"] != rich["dansOffset"]:
            problems.append(f"DanS at {rich['dansOffset']:#x}, yara's offset {ys['offset']:#x}")
        if ys["key"] != rich["key"]:
            problems.append(f"key {rich['key']:08X}, yara's {ys['key']:08X}")
        if ys["length"] != len(raw) - 8 or ys["raw_data"] != raw[:-8]:
            problems.append(f"the stored bytes ({len(raw)} with Rich and the key) differ from yara's raw_data "
                            f"({ys['length']})")
        clear = b"".join(struct.pack("<I", w ^ rich["key"]) for w in struct.unpack(f"<{len(raw) // 4 - 2}I", raw[:-8]))
        if ys["clear_data"] != clear:
            problems.append("the decoded bytes differ from yara's clear_data")
    if not rich["checksumValid"]:
        problems.append(f"computed checksum {rich['computedChecksum']:08X} is not the key {rich['key']:08X}")
    return problems


def main():
    report = pe_files.Report("a Rich header")
    for path, ours in pe_files.decoded(sys.argv[1]):
        with open(path, "rb") as f:
            data = f.read()
        problems = compare(ours, data)
        if problems is None:
            if ours["rich"]["state"] == 1:
                report.file(path, ours, ["the model finds a header that neither pefile nor yara does"])
            continue
        named = sum(1 for e in ours["rich"]["entries"] if e["product"])
        report.file(path, ours, problems, f"{len(ours['rich']['entries'])} entries, {named} named, checksum valid")
    report.finish()


main()
