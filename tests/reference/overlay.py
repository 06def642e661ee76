"""The model's overlay beside pefile's get_overlay_data_start_offset and
yara's pe.overlay, on every real PE file of this machine that has an
overlay or a certificate table.
    python3 overlay.py KORVANE_DECODE_DIRECTORIES

Both tools start the overlay where the sections' raw data end and run it to
the end of the file, the certificate table included. The model leaves the
table out when it lies at either end of that area: where the table follows
the sections' data, the overlay (if any) starts after it; where it ends
the file, the overlay stops before it."""
import sys

import pe_files

pefile = pe_files.need("pefile")
yara = pe_files.need("yara")
RULES = yara.compile(source='import "pe" rule whole { condition: true }')
AT_START, AT_END = 2, 3


def yara_overlay(data):
    found = {}

    def keep(module):
        if module.get("module") == "pe":
            found.update(module.get("overlay") or {})
        return yara.CALLBACK_CONTINUE

    RULES.match(data=data, modules_callback=keep)
    return (found["offset"], found["size"]) if found.get("size") else None


def main():
    report = pe_files.Report("an overlay or a certificate table")
    for path, ours in pe_files.decoded(sys.argv[1]):
        with open(path, "rb") as f:
            data = f.read()
        pe = pefile.PE(data=data, fast_load=True)
        start = pe.get_overlay_data_start_offset()
        ys = yara_overlay(data)
        o = ours["overlay"]
        cert = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
        if start is None and ys is None and o["size"] == 0 and o["certificatePlace"] == 0:
            continue
        # What the model should show, from what the tools show.
        theirs = (start, len(data) - start) if start is not None else None
        if theirs and o["certificatePlace"] == AT_START:
            end = cert.VirtualAddress + cert.Size
            theirs = (end, len(data) - end) if end < len(data) else None
        elif theirs and o["certificatePlace"] == AT_END:
            theirs = (start, cert.VirtualAddress - start) if cert.VirtualAddress > start else None
        mine = (o["offset"], o["size"]) if o["size"] else None
        problems = []
        if mine != theirs:
            problems.append(f"overlay {mine}, from pefile's start {start}: {theirs}")
        if ys and (ys[0] != o["dataEnd"] or ys[1] != len(data) - o["dataEnd"]):
            problems.append(f"the sections' data end at {o['dataEnd']}, yara's overlay is {ys}")
        if mine and bytes.fromhex(o["firstBytes"]) != data[o["offset"]:o["offset"] + 64]:
            problems.append("the first bytes differ from the file's")
        place = ["no certificate", "certificate in the sections", "certificate first", "certificate last",
                 "certificate inside"][o["certificatePlace"]]
        report.file(path, ours, problems, f"{mine[1]} bytes at {mine[0]:#x}, {place}" if mine else f"none, {place}")
    report.finish()


main()
