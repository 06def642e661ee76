"""Holds korvane's entropies beside pefile's on real PE files: each section's
(pefile's SectionStructure.get_entropy) and the overlay's (pefile's
entropy_H over the same bytes korvane calls the overlay). Prints one line per
file that differs by more than the tolerance, and a summary; exits with 1
when any differs.

    python3 bench/real_pe_files.py > real.txt
    /usr/bin/python3 bench/peers/compare_entropy.py build-bench/bench/korvane_entropy_values real.txt [0.001]"""
import json
import subprocess
import sys

import pefile

tool, listing = sys.argv[1], sys.argv[2]
tolerance = float(sys.argv[3]) if len(sys.argv) > 3 else 0.001
paths = [line.strip() for line in open(listing) if line.strip()]
ours = {}
for start in range(0, len(paths), 200):
    out = subprocess.run([tool] + paths[start:start + 200], capture_output=True, check=False).stdout
    for line in out.decode("latin-1").splitlines():
        row = json.loads(line)
        ours[row["path"]] = row

files = sections = overlays = differing = 0
worst = 0.0
for path in paths:
    row = ours.get(path)
    if row is None:
        print(f"{path}: korvane did not open it")
        differing += 1
        continue
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError as e:
        print(f"{path}: pefile refuses it ({e})")
        continue
    files += 1
    data = pe.__data__
    theirs = [s.get_entropy() for s in pe.sections]
    if len(theirs) != len(row["sections"]):
        print(f"{path}: {len(row['sections'])} sections, pefile {len(theirs)}")
        differing += 1
        continue
    bad = []
    for i, (a, b) in enumerate(zip(row["sections"], theirs)):
        a = 0.0 if a is None else a
        sections += 1
        worst = max(worst, abs(a - b))
        if abs(a - b) > tolerance:
            bad.append(f"section {i + 1}: {a:.6f} vs {b:.6f}")
    if row["overlay"] is not None:
        overlays += 1
        joined = b"".join(data[o:o + n] for o, n in row["overlayParts"])
        b = pe.sections[0].entropy_H(joined) if pe.sections else 0.0
        worst = max(worst, abs(row["overlay"] - b))
        if abs(row["overlay"] - b) > tolerance:
            bad.append(f"overlay: {row['overlay']:.6f} vs {b:.6f}")
    if bad:
        differing += 1
        print(f"{path}: " + "; ".join(bad))
print(f"{files} files, {sections} sections, {overlays} overlays; largest difference {worst:.3g}; "
      f"{differing} files differ by more than {tolerance}")
sys.exit(1 if differing else 0)
