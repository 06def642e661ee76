"""pefile doing korvane-dump's job for one structure on each file given:
`relocations` prints every base relocation block (its page, size, entry
count and counts by type), `delayimports` every delay-loaded DLL and
function. Its limits are raised so that it does the whole job.

    pefile_directories.py relocations|delayimports FILE..."""
import collections
import sys

import pefile

pefile.MAX_IMPORT_SYMBOLS = 1 << 30
pefile.MAX_STRING_LENGTH = 1 << 30
pefile.MAX_IMPORT_NAME_LENGTH = 1 << 20
pefile.MAX_DLL_LENGTH = 1 << 20

what = sys.argv[1]
index = {"relocations": 5, "delayimports": 13}[what]
status = 0
for path in sys.argv[2:]:
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[index])
    except pefile.PEFormatError as e:
        print(f"{path}: {e}", file=sys.stderr)
        status = 1
        continue
    out = [path]
    if what == "relocations":
        for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
            counts = collections.Counter(entry.type for entry in block.entries)
            out.append(f"{block.struct.VirtualAddress:08X} {block.struct.SizeOfBlock:08X} {len(block.entries)} "
                       + ", ".join(f"{t} {n}" for t, n in sorted(counts.items())))
    else:
        for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []):
            out.append(entry.dll.decode("latin-1"))
            for imp in entry.imports:
                name = imp.name.decode("latin-1") if imp.name else str(imp.ordinal)
                out.append(f"  {imp.hint} {name} {imp.address:#x}")
    sys.stdout.write("\n".join(out) + "\n")
sys.exit(status)
