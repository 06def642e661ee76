"""The model's debug directory beside pefile's DIRECTORY_ENTRY_DEBUG and
llvm-readobj --coff-debug-directory, entry by entry and field by field,
with the CodeView records' signature, GUID, age and PDB path, on every real
PE file of this machine that has a debug directory.
    python3 debug.py KORVANE_DECODE_DIRECTORIES

pefile reads a record's data where PointerToRawData puts it and keeps the
whole rest of SizeOfData as the path; the model's path ends at its zero
byte. llvm-readobj reads the data through AddressOfRawData, and names
PDB 7.0 records only."""
import sys
import uuid

import llvm_readobj
import pe_files

pefile = pe_files.need("pefile")
FIELDS = ["Characteristics", "TimeDateStamp", "MajorVersion", "MinorVersion", "Type", "SizeOfData",
          "AddressOfRawData", "PointerToRawData"]


def key(name):
    return name[0].lower() + name[1:]


def guid_text(cv):
    g = uuid.UUID(fields=(cv.Signature_Data1, cv.Signature_Data2, cv.Signature_Data3, cv.Signature_Data4,
                          cv.Signature_Data5, int.from_bytes(cv.Signature_Data6, "big")))
    return "{" + str(g).upper() + "}"


def against_pefile(path, ours):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]])
    theirs = getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])
    problems = []
    if len(theirs) != len(ours):
        problems.append(f"{len(ours)} entries, pefile's {len(theirs)}")
    for i, (t, o) in enumerate(zip(theirs, ours)):
        for f in FIELDS:
            if getattr(t.struct, f) != o[key(f)]:
                problems.append(f"entry {i}: {f} {o[key(f)]:#x}, pefile's {getattr(t.struct, f):#x}")
        cv, mine = t.entry, o.get("codeView")
        if t.struct.Type != 2 or cv is None:
            continue
        path_bytes = getattr(cv, "PdbFileName", b"").split(b"\0")[0]
        if hasattr(cv, "CvSignature"):
            if mine["kind"] != 0:
                problems.append(f"entry {i}: an RSDS record read as kind {mine['kind']}")
                continue
            if guid_text(cv) != mine["guid"]:
                problems.append(f"entry {i}: GUID {mine['guid']}, pefile's {guid_text(cv)}")
        else:
            if mine["kind"] != 1:
                problems.append(f"entry {i}: an NB10 record read as kind {mine['kind']}")
                continue
            if cv.Signature != mine["nb10Signature"]:
                problems.append(f"entry {i}: NB10 signature {mine['nb10Signature']:#x}, pefile's {cv.Signature:#x}")
        if cv.Age != mine["age"]:
            problems.append(f"entry {i}: age {mine['age']}, pefile's {cv.Age}")
        if path_bytes != bytes.fromhex(mine["path"]):
            problems.append(f"entry {i}: PDB path {bytes.fromhex(mine['path'])!r}, pefile's {path_bytes!r}")
    return problems


def against_llvm(path, ours):
    out = llvm_readobj.read(path, "--coff-debug-directory")
    if out is None:
        return ["llvm-readobj refused it"]
    theirs = out.get("DebugDirectory", [{}])[0].get("DebugEntry", [])
    problems = []
    if len(theirs) != len(ours):
        problems.append(f"{len(ours)} entries, llvm-readobj's {len(theirs)}")
    for i, (t, o) in enumerate(zip(theirs, ours)):
        for f in FIELDS:
            if llvm_readobj.number(t[f]) != o[key(f)]:
                problems.append(f"entry {i}: {f} {o[key(f)]:#x}, llvm-readobj's {t[f]}")
        info = t.get("PDBInfo", [None])[0]
        if info is None:
            continue
        mine = o.get("codeView") or {}
        data = bytes(int(b, 16) for b in info["PDBGUID"].strip("()").split())
        g = "{" + str(uuid.UUID(bytes_le=data)).upper() + "}"
        if mine.get("guid") != g or mine.get("age") != int(info["PDBAge"]):
            problems.append(f"entry {i}: GUID {mine.get('guid')} age {mine.get('age')}, llvm-readobj's {g} "
                            f"{info['PDBAge']}")
        name = info["PDBFileName"].encode("utf-8", "surrogateescape")
        if bytes.fromhex(mine.get("path", "")) != name:
            problems.append(f"entry {i}: PDB path differs from llvm-readobj's {name!r}")
    return problems


def main():
    pe_files.need_tool("llvm-readobj", "llvm")
    report = pe_files.Report("a debug directory")
    for path, ours in pe_files.decoded(sys.argv[1]):
        if ours["debug"]["state"] == 0:
            continue
        entries = ours["debug"]["entries"]
        problems = against_pefile(path, entries) + against_llvm(path, entries)
        types = ",".join(e["typeName"] or str(e["type"]) for e in entries)
        report.file(path, ours, problems, types)
    report.finish()


main()
