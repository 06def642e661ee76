"""pefile doing korvane-dump's job on each file given: the headers, the
sections and every import. Its limits (2,048 sections, 8,192 imports, short
strings) are raised so that it does the whole job."""
import sys

import pefile

pefile.MAX_SECTIONS = 1 << 20
pefile.MAX_IMPORT_SYMBOLS = 1 << 30
pefile.MAX_STRING_LENGTH = 1 << 30
pefile.MAX_IMPORT_NAME_LENGTH = 1 << 20
pefile.MAX_DLL_LENGTH = 1 << 20

status = 0
for path in sys.argv[1:]:
    try:
        pe = pefile.PE(path)
    except pefile.PEFormatError as e:
        print(f"{path}: {e}", file=sys.stderr)
        status = 1
        continue
    out = [path, str(pe.FILE_HEADER), str(pe.OPTIONAL_HEADER)]
    for s in pe.sections:
        out.append(str(s))
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        out.append(entry.dll.decode("latin-1"))
        for imp in entry.imports:
            name = imp.name.decode("latin-1") if imp.name else str(imp.ordinal)
            out.append(f"  import {imp.hint} {name} {imp.address:#x}")
    sys.stdout.write("\n".join(out) + "\n")
sys.exit(status)
