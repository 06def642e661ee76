"""The model's TLS directory beside pefile's DIRECTORY_ENTRY_TLS and
llvm-readobj --coff-tls-directory, field by field, and its callbacks beside
the array pefile reads at AddressOfCallBacks (neither tool lists them), each
with its RVA and the section pefile finds it in, on every real PE file of
this machine that has a TLS directory.
    python3 tls.py KORVANE_DECODE_DIRECTORIES"""
import sys

import llvm_readobj
import pe_files

pefile = pe_files.need("pefile")
FIELDS = ["StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks", "SizeOfZeroFill"]


def key(name):
    return name[0].lower() + name[1:]


def pefile_callbacks(pe):
    """The VAs at AddressOfCallBacks up to the zero entry, as pefile reads the image."""
    tls = pe.DIRECTORY_ENTRY_TLS.struct
    base = pe.OPTIONAL_HEADER.ImageBase
    wide = pe.OPTIONAL_HEADER.Magic == 0x20B
    vas = []
    if tls.AddressOfCallBacks == 0:
        return vas
    rva = tls.AddressOfCallBacks - base
    while len(vas) < 4096:
        va = pe.get_qword_at_rva(rva) if wide else pe.get_dword_at_rva(rva)
        if not va:
            break
        vas.append(va)
        rva += 8 if wide else 4
    return vas


def compare(path, ours):
    problems = []
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
    if not hasattr(pe, "DIRECTORY_ENTRY_TLS"):
        return ["pefile finds no TLS directory"], 0
    t = pe.DIRECTORY_ENTRY_TLS.struct
    for f in FIELDS + ["Characteristics"]:
        if getattr(t, f) != ours[key(f)]:
            problems.append(f"{f} {ours[key(f)]:#x}, pefile's {getattr(t, f):#x}")
    vas = pefile_callbacks(pe)
    mine = ours["callbacks"]
    if [c["va"] for c in mine] != vas:
        problems.append(f"callbacks {[hex(c['va']) for c in mine]}, pefile's {[hex(v) for v in vas]}")
    base = pe.OPTIONAL_HEADER.ImageBase
    for c in mine:
        section = pe.get_section_by_rva(c["va"] - base)
        name = section.Name.rstrip(b"\0").decode("latin-1") if section else None
        if c.get("rva") != c["va"] - base or c.get("section") != name:
            problems.append(f"callback {c['va']:#x}: RVA {c.get('rva')}, section {c.get('section')}; pefile's "
                            f"section {name}")

    out = llvm_readobj.read(path, "--coff-tls-directory")
    theirs = (out or {}).get("TLSDirectory", [{}])[0]
    for f in FIELDS + ["Characteristics"]:
        if f not in theirs or llvm_readobj.number(theirs[f]) != ours[key(f)]:
            problems.append(f"{f} {ours[key(f)]:#x}, llvm-readobj's {theirs.get(f)}")
    return problems, len(mine)


def main():
    pe_files.need_tool("llvm-readobj", "llvm")
    report = pe_files.Report("a TLS directory")
    for path, ours in pe_files.decoded(sys.argv[1]):
        if ours["tls"]["state"] == 0:
            continue
        if ours["tls"]["state"] != 3:
            # Not in the file (a debug-only image's sections have no raw data): pefile cannot read it
            # either, where llvm-readobj reads whatever lies at the section's PointerToRawData.
            pe = pefile.PE(path, fast_load=True)
            pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]])
            found = hasattr(pe, "DIRECTORY_ENTRY_TLS")
            report.file(path, ours, ["pefile reads the directory the model finds unreadable"] if found else [],
                        f"state {ours['tls']['state']}: not in the file, as pefile finds")
            continue
        problems, count = compare(path, ours["tls"])
        report.file(path, ours, problems, f"{count} callbacks")
    report.finish()


main()
