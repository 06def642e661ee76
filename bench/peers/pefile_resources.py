"""pefile doing korvane-dump's resources job: the tree (type, name, language)
with each leaf's data entry, and the version information.

pefile refuses a directory of more than 4,096 entries (a limit of its own,
not to be raised) and so shows nothing of the larger images; its warnings
are printed to standard error, so the benchmark can tell."""
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
out = []
root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)


def key(entry):
    return str(entry.name) if entry.name is not None else str(entry.id)


for t in root.entries if root is not None else []:
    out.append(key(t))
    for n in getattr(getattr(t, "directory", None), "entries", []):
        out.append("  " + key(n))
        for lang in getattr(getattr(n, "directory", None), "entries", []):
            out.append("    " + key(lang))
            data = getattr(lang, "data", None)
            if data is not None:
                s = data.struct
                out.append(f"      RVA: 0x{s.OffsetToData:X} Size: 0x{s.Size:X} CodePage: 0x{s.CodePage:X}")
for info in getattr(pe, "FileInfo", []) or []:
    for block in info if isinstance(info, list) else [info]:
        for table in getattr(block, "StringTable", []):
            for k, v in table.entries.items():
                out.append(f"{k.decode('utf-8', 'replace')}: {v.decode('utf-8', 'replace')}")
for warning in pe.get_warnings():
    sys.stderr.write(warning + "\n")
sys.stdout.write("\n".join(out) + "\n")
