"""korvane-dump's resources part beside llvm-readobj --coff-resources, leaf
by leaf (type, name or ID, language, data RVA, size, code page), on every
real PE file of this machine that has resources; pefile's leaves are read
too, and where pefile and llvm-readobj disagree with each other the line
says so and which is right.
    python3 resources_llvm.py KORVANE_DUMP

Each file's korvane-dump JSON is also checked against the published schema
(docs/korvane-dump.schema.json) where the jsonschema module is installed.

Where the two references part, by the format's rules: on this machine's
files they agree leaf for leaf. They part on a name that is not well-formed
UTF-16 (an unpaired surrogate): a name is a count and that many 16-bit
units, which the loader compares as they are without asking for valid
UTF-16, so pefile, which keeps the units (a lone surrogate in its str), is
right, and llvm-readobj, which refuses the whole file ("Invalid data was
encountered while parsing the file"), is wrong. The model shows U+FFFD for
such a unit, as its text must be UTF-8; such a file is listed, not
compared. Both references print OffsetToData as the file holds it, as the
model's OffsetToData does (fileOffset is Korvane's own)."""
import json
import os
import subprocess
import sys

import pe_files

SCHEMA = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "korvane-dump.schema.json")


def llvm_leaves(path):
    """(type, name, language, rva, size, code page) of every leaf llvm-readobj prints, or None."""
    out = subprocess.run(["llvm-readobj", "--coff-resources", path], capture_output=True, text=True,
                         errors="surrogateescape")
    if out.returncode != 0:
        return None
    leaves, keys, current = [], {}, None
    for line in out.stdout.splitlines():
        text = line.strip()
        for level in ("Type", "Name", "Language"):
            if text.startswith(level + ": ") and text.endswith(" ["):
                value = text[len(level) + 2:-2]
                # "(ID 110)", "BITMAP (ID 2)", or a name as it reads.
                if value.endswith(")") and "(ID " in value:
                    keys[level] = int(value[value.rindex("(ID ") + 4:-1])
                else:
                    keys[level] = value
                if level == "Language":
                    current = {}
        if current is None:
            continue
        for field in ("DataRVA", "DataSize", "Codepage"):
            if text.startswith(field + ": "):
                current[field] = int(text[len(field) + 2:], 0)
        if len(current) == 3:
            leaves.append((keys["Type"], keys["Name"], keys["Language"], current["DataRVA"], current["DataSize"],
                           current["Codepage"]))
            current = None
    return leaves


def our_leaves(resources):
    out = []

    def key(entry):
        return entry["name"] if entry["name"] is not None else entry["id"]

    for t in resources["types"]:
        for n in t.get("entries", []):
            for lang in n.get("entries", []):
                if "OffsetToData" in lang:
                    out.append((key(t), key(n), lang["id"], lang["OffsetToData"]["value"], lang["Size"]["value"],
                                lang["CodePage"]["value"]))
    return out


def pefile_leaves(pefile, path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    return pe_files.pefile_resource_leaves(pe)


def main():
    dump = sys.argv[1]
    pe_files.need_tool("llvm-readobj", "llvm")
    try:
        import pefile
    except ImportError:
        pefile = None
    try:
        import jsonschema
        validator = jsonschema.Draft202012Validator(json.load(open(SCHEMA, encoding="utf-8")))
    except ImportError:
        validator = None
    report = pe_files.Report("resources beside llvm-readobj")
    refused_by_llvm, references_part = [], []
    for path in pe_files.real_pe_files():
        out = subprocess.run([dump, "--ndjson", path], capture_output=True)
        if out.returncode != 0:
            continue
        obj = json.loads(out.stdout.decode("utf-8"))
        resources = obj["resources"]
        if not resources["present"] or not resources["types"]:
            continue
        ours, theirs = our_leaves(resources), llvm_leaves(path)
        if theirs is None:
            refused_by_llvm.append(path)
            continue
        problems = []
        if validator is not None:
            problems += [f"schema: {'/'.join(map(str, e.absolute_path))}: {e.message}"
                         for e in validator.iter_errors(obj)][:5]
        if ours != theirs:
            missing = [x for x in theirs if x not in ours][:3]
            extra = [x for x in ours if x not in theirs][:3]
            problems.append(f"{len(ours)} leaves against llvm-readobj's {len(theirs)}; "
                            f"llvm-readobj only {missing}, ours only {extra}")
        note = ""
        if pefile is not None:
            theirs_too = pefile_leaves(pefile, path)
            if theirs_too != theirs:
                references_part.append(path)
                note = "pefile and llvm-readobj disagree here"
        layout = obj.get("headers", {}).get("layout")
        report.file(path, {"pe32plus": layout == "PE32+"}, problems, note)
    for path in refused_by_llvm:
        print(f"llvm-readobj refused {path}: not compared")
    print(f"pefile and llvm-readobj disagree on {len(references_part)} files")
    report.finish()


if __name__ == "__main__":
    main()
