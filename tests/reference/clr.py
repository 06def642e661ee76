"""The model's CLR header and metadata root beside Mono's pedump, field by
field: the header's size, runtime version, flags, MetaData, entry point
token and directories, the metadata's version and version string, and the
offset and size of each stream pedump names, on every real PE file of this
machine that has a CLR header. (pefile and llvm-readobj do not read it.)
    python3 clr.py KORVANE_DECODE_DIRECTORIES

pedump says the flags in words: "ilonly", "32bits" (else "32/64"),
"trackdebug" (else "no-trackdebug"), "strongnamesigned" (else "notsigned")."""
import re
import subprocess
import sys

import pe_files

RANGE = re.compile(r"0x([0-9a-fA-F]+) \[0x([0-9a-fA-F]+)\]")
STREAM = re.compile(r"^\s*(.+?): 0x([0-9a-f]+) - 0x[0-9a-f]+ \[(\d+) ==")
# pedump's names of the streams it shows.
STREAM_NAMES = {"Tables (#~)": "#~", "Tables (#-)": "#-", "Strings": "#Strings", "Blob": "#Blob",
                "User string": "#US", "GUID": "#GUID"}
FLAG_WORDS = {"ilonly": 0x1, "32bits": 0x2, "strongnamesigned": 0x8, "trackdebug": 0x10000}


def pedump(path):
    out = subprocess.run(["pedump", path], capture_output=True, text=True, errors="surrogateescape")
    fields, streams, part = {}, {}, None
    for line in out.stdout.splitlines():
        text = line.strip()
        if text.endswith(":") and not text.startswith("0x"):
            part = text[:-1]
            continue
        if part == "Metadata pointers":
            m = STREAM.match(line)
            if m and m.group(1) in STREAM_NAMES:
                streams[STREAM_NAMES[m.group(1)]] = (int(m.group(2), 16), int(m.group(3)))
            continue
        key, sep, value = text.partition(": ")
        if sep:
            fields[(part if part == "Metadata header" else "", key.strip())] = value.strip()
    return fields, streams


def compare(path, ours):
    fields, streams = pedump(path)
    get = lambda key, part="": fields.get((part, key))
    problems = []

    def same(what, mine, theirs):
        if mine != theirs:
            problems.append(f"{what}: {mine!r}, pedump's {theirs!r}")

    same("cb", str(ours["cb"]), get("CLI header size"))
    same("runtime version", f"{ours['majorRuntimeVersion']}.{ours['minorRuntimeVersion']}", get("Runtime required"))
    words = (get("Flags") or "").replace(",", " ").split()
    same("flags", ours["flags"] & sum(FLAG_WORDS.values()), sum(FLAG_WORDS.get(w, 0) for w in words))
    same("entry point token", f"0x{ours['entryPoint']:08x}", get("Entry Point Token"))
    for key, label in (("metaData", "Metadata"), ("resources", "Resources at"), ("strongNameSignature", "Strong Name at"),
                       ("vTableFixups", "VTableFixups at")):
        m = RANGE.match(get(label) or "")
        same(label, (ours[key + "Rva"], ours[key + "Size"]), (int(m.group(1), 16), int(m.group(2), 16)) if m else None)
    meta = ours["metadata"]
    same("metadata version", f"{meta['majorVersion']}.{meta['minorVersion']}", get("Version", "Metadata header"))
    same("version string", bytes.fromhex(meta["version"]).decode("latin-1"), get("Version string", "Metadata header"))
    mine = {bytes.fromhex(s["name"]).decode("latin-1"): (s["offset"], s["size"]) for s in meta["streams"]}
    same("streams", {k: v for k, v in mine.items() if k in STREAM_NAMES.values()}, streams)
    return problems, sorted(mine)


def main():
    pe_files.need_tool("pedump", "mono-utils")
    report = pe_files.Report("a CLR header")
    for path, ours in pe_files.decoded(sys.argv[1]):
        if ours["clr"]["state"] == 0:
            continue
        if ours["clr"]["state"] != 3 or ours["clr"]["metadata"]["state"] != 4:
            report.file(path, ours, [f"state {ours['clr']['state']}, metadata {ours['clr'].get('metadata')}"])
            continue
        problems, names = compare(path, ours["clr"])
        report.file(path, ours, problems, " ".join(names))
    report.finish()


main()
