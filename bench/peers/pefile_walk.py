"""pefile doing korvane-dump's job: the headers, the sections and every import."""
import sys

import pefile

pe = pefile.PE(sys.argv[1])
out = [str(pe.FILE_HEADER), str(pe.OPTIONAL_HEADER)]
for s in pe.sections:
    out.append(str(s))
for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
    out.append(entry.dll.decode("latin-1"))
    for imp in entry.imports:
        name = imp.name.decode("latin-1") if imp.name else str(imp.ordinal)
        out.append(f"  {imp.hint} {name} {imp.address:#x}")
sys.stdout.write("\n".join(out) + "\n")
