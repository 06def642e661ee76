"""pefile doing korvane-dump's export job: the directory's fields and every export.

Its export limit is raised past the largest table the benchmark writes; it
still stops early where it judges a table corrupt (pefile's own warnings
are printed to standard error, so the benchmark can tell)."""
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True, max_symbol_exports=4_000_000)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
out = []
exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
if exports is not None:
    out.append(str(exports.struct))
    for sym in exports.symbols:
        name = sym.name.decode("latin-1") if sym.name else ""
        forwarder = sym.forwarder.decode("latin-1") if sym.forwarder else ""
        out.append(f"{sym.ordinal} {sym.address:08X} {name} {forwarder}")
for warning in pe.get_warnings():
    sys.stderr.write(warning + "\n")
sys.stdout.write("\n".join(out) + "\n")
