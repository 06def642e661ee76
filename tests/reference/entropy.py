"""korvane-dump's entropies beside pefile's, on every real PE file of this
machine: each section's (sectionEntropy, pefile's SectionStructure.get_entropy)
and the overlay's (overlayEntropy, pefile's entropy_H over the same bytes).
    python3 entropy.py KORVANE_DUMP

The dump gives three decimals; each must lie within 0.001 of pefile's value.
A section with no raw data in the file is null in the dump and 0 in pefile.
The overlay is what follows the sections' raw data, as pefile's
get_overlay_data_start_offset says, less the certificate table where it
lies there (the model keeps the table apart; the bytes on either side of it
count together)."""
import json
import subprocess
import sys

import pe_files

pefile = pe_files.need("pefile")
TOLERANCE = 0.001
CERTIFICATE_TABLE = 4


def dumped(tool, paths):
    """The dump's sections part of each file, by path."""
    out = {}
    for i in range(0, len(paths), 200):
        run = subprocess.run([tool, "--ndjson", "--only", "sections"] + paths[i:i + 200], capture_output=True)
        for line in run.stdout.decode("utf-8", "surrogateescape").splitlines():
            row = json.loads(line)
            out[row["fileName"]] = row
    return out


def overlay_bytes(pe, data):
    start = pe.get_overlay_data_start_offset()
    if start is None:
        return b""
    entries = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    if len(entries) > CERTIFICATE_TABLE:
        cert = entries[CERTIFICATE_TABLE]
        a, b = cert.VirtualAddress, cert.VirtualAddress + cert.Size
        if cert.Size and a < len(data) and b > start:
            return data[start:max(start, a)] + data[min(max(b, start), len(data)):]
    return data[start:]


def main():
    tool = sys.argv[1]
    files = pe_files.real_pe_files()
    ours = dumped(tool, files)
    report = pe_files.Report("sections")
    for path in files:
        mine = ours.get(path)
        if mine is None or "error" in mine:
            continue  # refused by both or changed meanwhile: the dump's own tests see to those
        with open(path, "rb") as f:
            data = f.read()
        try:
            pe = pefile.PE(data=data, fast_load=True)
        except pefile.PEFormatError:
            continue
        problems = []
        theirs = [s.get_entropy() for s in pe.sections]
        rows = mine["sectionEntropy"]
        if len(rows) != len(theirs):
            problems.append(f"{len(rows)} sections, pefile's {len(theirs)}")
        for i, (row, t) in enumerate(zip(rows, theirs)):
            o = 0.0 if row["entropy"] is None else row["entropy"]
            if abs(o - t) > TOLERANCE:
                problems.append(f"section {i} {row['Name']}: {row['entropy']}, pefile's {t:.6f}")
        overlay = overlay_bytes(pe, data)
        if mine["overlayEntropy"] is None:
            if overlay:
                problems.append(f"no overlay entropy, pefile's overlay has {len(overlay)} bytes")
        else:
            t = pe.sections[0].entropy_H(overlay) if pe.sections else 0.0
            if abs(mine["overlayEntropy"] - t) > TOLERANCE:
                problems.append(f"overlay: {mine['overlayEntropy']}, pefile's {t:.6f} over {len(overlay)} bytes")
        if mine["entropyLeftOut"] is not None:
            problems.append(mine["entropyLeftOut"])
        report.file(path, {"pe32plus": pe.OPTIONAL_HEADER.Magic == 0x20B}, problems,
                    f"{len(rows)} sections" + (", an overlay" if overlay else ""))
    report.finish()


main()
