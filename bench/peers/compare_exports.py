"""korvane-dump's export rows beside llvm-readobj --coff-exports, field by
field: for each file, every ordinal with a non-zero RVA that llvm-readobj
lists must be a row of korvane-dump with the same RVA, the same first name
(llvm-readobj shows one name per entry: the first in name-table order) and
the same forwarder where llvm-readobj names one; and korvane-dump may show
nothing llvm-readobj does not (orphaned names aside, which it does not list).
    python3 compare_exports.py KORVANE_DUMP FILE...
Prints one line per file; exits 1 when any file differs."""
import json
import re
import subprocess
import sys


def llvm_exports(path):
    out = subprocess.run(["llvm-readobj", "--coff-exports", path], capture_output=True, text=True,
                         errors="surrogateescape")
    rows, cur = [], None
    for line in out.stdout.splitlines():
        line = line.strip()
        if line == "Export {":
            cur = {}
        elif line == "}" and cur is not None:
            rows.append(cur)
            cur = None
        elif cur is not None and ":" in line:
            key, _, value = line.partition(":")
            cur[key.strip()] = value.strip()
    return rows, out.returncode


def korvane_exports(dump, path):
    out = subprocess.run([dump, "--json", "--only", "exports", path], capture_output=True)
    doc = json.loads(out.stdout.decode("utf-8"))
    return doc[0].get("exports", {"rows": []})["rows"]


def compare(dump, path):
    theirs, code = llvm_exports(path)
    if code != 0:
        return None, "llvm-readobj refused it"
    ours = korvane_exports(dump, path)
    by_ordinal = {}
    for row in ours:
        if row["rva"]["value"] is None:
            continue  # orphaned
        by_ordinal.setdefault(row["ordinal"], []).append(row)
    problems, compared = [], 0
    for t in theirs:
        ordinal, rva = int(t["Ordinal"]), int(t["RVA"], 16)
        if rva == 0:
            if ordinal in by_ordinal:
                problems.append(f"ordinal {ordinal}: an unused entry shown")
            continue
        mine = by_ordinal.pop(ordinal, None)
        if not mine:
            problems.append(f"ordinal {ordinal}: missing")
            continue
        compared += 1
        first = mine[0]
        if first["rva"]["value"] != rva:
            problems.append(f"ordinal {ordinal}: RVA {first['rva']['text']} against {rva:08X}")
        if (first["name"] or "") != t.get("Name", ""):
            problems.append(f"ordinal {ordinal}: name {first['name']!r} against {t.get('Name')!r}")
        if "ForwardedTo" in t and first["forwarder"] != t["ForwardedTo"]:
            problems.append(f"ordinal {ordinal}: forwarder {first['forwarder']!r} against {t['ForwardedTo']!r}")
    for ordinal in by_ordinal:
        problems.append(f"ordinal {ordinal}: shown, not listed by llvm-readobj")
    return compared, problems


def main():
    dump, files = sys.argv[1], sys.argv[2:]
    failed = False
    for path in files:
        compared, problems = compare(dump, path)
        if compared is None:
            print(f"skipped  {path}: {problems}")
        elif problems:
            failed = True
            print(f"DIFFERS  {path}: " + "; ".join(problems[:5]))
        else:
            print(f"same     {path}: {compared} exports")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
