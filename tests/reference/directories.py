#!/usr/bin/env python3
"""Holds the model's delay-load imports, base relocations, load config and
exception table to pefile and to llvm-readobj, field by field, on every real
PE file of this machine that has each structure and on the images of the
folders named.

    directories.py DECODER [FOLDER...]

DECODER prints the model's values of each file as a JSON line
(korvane_decode_directories). A difference is printed as DIFFERS and fails
the run; what the references do otherwise by their own rules (and the format
allows) is compared only where both read the same thing, as said at each
place. Exit 77 when neither reference is installed.
"""

import json
import os
import re
import shutil
import subprocess
import sys

try:
    import pefile
except ImportError:  # Debian's python3-pefile lives beside the system's interpreter
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    pefile = None

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_files import real_pe_files  # noqa: E402

LLVM = shutil.which("llvm-readobj")
MASK32 = 0xFFFFFFFF
differences = []
compared = {}


def differ(path, what, ours, theirs):
    differences.append(f"DIFFERS {path}: {what}: korvane {ours!r}, reference {theirs!r}")


def count(what):
    compared[what] = compared.get(what, 0) + 1


def real_files():
    """The peer benchmark's real files, each file once: /lib is /usr/lib on
    a merged system."""
    seen, found = set(), []
    for p in real_pe_files():
        real = os.path.realpath(p)
        if real not in seen:
            seen.add(real)
            found.append(p)
    return found


def decode(decoder, paths):
    values = {}
    for i in range(0, len(paths), 200):
        run = subprocess.run([decoder] + paths[i : i + 200], capture_output=True, text=True)
        for line in run.stdout.splitlines():
            v = json.loads(line)
            values[v["file"]] = v
    return values


# --- llvm-readobj's scoped text: "Name {" / "Name [" open, "}" / "]" close.
def parse_scopes(text):
    root = []
    stack = [root]
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if line in ("}", "]"):
            if len(stack) > 1:
                stack.pop()
            continue
        m = re.match(r"^(.*?)\s*([\[{])\s*(\(.*\))?$", line)
        if m and not line.startswith("0x") and ":" not in m.group(1):
            node = (m.group(1), [])
            stack[-1].append(node)
            stack.append(node[1])
            continue
        if ":" in line:
            k, v = line.split(":", 1)
            stack[-1].append((k.strip(), v.strip()))
        else:
            stack[-1].append((None, line))
    return root


def scopes(tree, name):
    return [v for k, v in tree if k == name and isinstance(v, list)]


def leaf(scope, name):
    for k, v in scope:
        if k == name and isinstance(v, str):
            return v
    return None


def number(text):
    m = re.search(r"\(?(0x[0-9A-Fa-f]+|\d+)\)?", text or "")
    return int(m.group(1), 0) if m else None


def llvm_tree(path):
    """Each part from a run of its own, so that an error in one (llvm-readobj
    stops at the first) leaves the others whole; a part that failed is left
    out, but the delay imports it printed before failing are kept."""
    tree = []
    for option in ("--coff-load-config", "--coff-basereloc", "--coff-imports", "--unwind"):
        run = subprocess.run([LLVM, option, path], capture_output=True, text=True)
        if run.returncode == 0:
            tree += parse_scopes(run.stdout)
        elif option == "--coff-imports":
            tree += [("DelayImportsCut", [])] + [n for n in parse_scopes(run.stdout) if n[0] == "DelayImport"]
        else:
            tree.append(("Failed", option))
    return tree


def refused(tree, option, path):
    """llvm-readobj stops with an error where a table runs past the end of
    the file (ours reads what lies within and says it is cut): not compared."""
    if ("Failed", option) in tree:
        count(f"refused by llvm-readobj {option}")
        if os.environ.get("SHOW_REFUSED"):
            print("refused", option, path)
        return True
    return False


# --- Base relocations
def block_entries(block):
    """The entries as the references read them: a HIGHADJ's parameter slot,
    which the format makes the HIGHADJ's low 16 bits, is to them an entry of
    its own."""
    out = []
    for e in block["entries"]:
        out.append((e[0], e[1]))
        if len(e) == 3:
            out.append((e[2] >> 12, (block["pageRva"] + (e[2] & 0xFFF)) & MASK32))
    return out


def reloc_entries(v):
    return [e for b in v["relocations"]["blocks"] for e in block_entries(b)]


LLVM_RELOC_TYPES = {"ABSOLUTE": 0, "HIGH": 1, "LOW": 2, "HIGHLOW": 3, "HIGHADJ": 4, "ARM_MOV32(T)": 5,
                    "ARM_MOV32": 5, "THUMB_MOV32": 7, "DIR64": 10}


def compare_relocations_pefile(path, v, pe):
    ours = v["relocations"]["blocks"]
    theirs = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
    if not ours and not theirs:
        return
    count("relocations/pefile")
    # pefile ends its walk at a block whose page lies beyond SizeOfImage or
    # whose size is larger than the image; the blocks before agree.
    if len(ours) != len(theirs):
        nxt = ours[len(theirs)] if len(theirs) < len(ours) else None
        size_of_image = pe.OPTIONAL_HEADER.SizeOfImage
        if not (nxt and (nxt["pageRva"] > size_of_image or nxt["sizeOfBlock"] > size_of_image)):
            differ(path, "relocation blocks", len(ours), len(theirs))
    for i, (b, t) in enumerate(zip(ours, theirs)):
        if (b["pageRva"], b["sizeOfBlock"]) != (t.struct.VirtualAddress, t.struct.SizeOfBlock):
            differ(path, f"block {i}", (b["pageRva"], b["sizeOfBlock"]), (t.struct.VirtualAddress, t.struct.SizeOfBlock))
        theirs_entries = [(e.type, e.rva & MASK32) for e in t.entries]
        mine = block_entries(b)
        # pefile stops a block at an entry repeating an earlier (offset, type):
        # a block's padding ABSOLUTE entries at offset 0, mostly. The format
        # has no such rule; what pefile read must be our first entries.
        if mine[: len(theirs_entries)] != theirs_entries or (
                len(theirs_entries) < len(mine) and mine[len(theirs_entries)] not in mine[: len(theirs_entries)]):
            differ(path, f"block {i} entries", mine[:8], theirs_entries[:8])


def compare_relocations_llvm(path, v, tree):
    if refused(tree, "--coff-basereloc", path):
        return
    ours = reloc_entries(v)
    lists = scopes(tree, "BaseReloc")
    theirs = []
    for lst in lists:
        for e in scopes(lst, "Entry"):
            t = leaf(e, "Type")
            theirs.append((LLVM_RELOC_TYPES.get(t, t), number(leaf(e, "Address"))))
    if not ours and not theirs:
        return
    count("relocations/llvm-readobj")
    if ours != theirs:
        first = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        differ(path, f"relocation entries ({len(ours)} / {len(theirs)}), first difference at {first}",
               ours[first : first + 3], theirs[first : first + 3])


# --- Load config
PEFILE_LOAD_CONFIG_NAMES = {"Reserved1": "DependentLoadFlags"}
LLVM_LOAD_CONFIG_NAMES = {"GuardCFCheckFunction": "GuardCFCheckFunctionPointer",
                          "GuardCFCheckDispatch": "GuardCFDispatchFunctionPointer"}


def compare_load_config_pefile(path, v, pe):
    lc = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
    ours = v["loadConfig"]
    if lc is None:
        if ours["state"] == 2:
            differ(path, "load config", "present", "absent")
        return
    count("load config/pefile")
    fields = ours["fields"]
    for name in lc.struct.__keys__:
        name = name[0]
        key = PEFILE_LOAD_CONFIG_NAMES.get(name, name)
        theirs = getattr(lc.struct, name)
        # pefile reads every field up to Size's end when Size falls on a
        # field's end, else all it knows; a field past Size is not ours to show.
        if key not in fields:
            continue
        if fields[key] != theirs:
            differ(path, f"load config {key}", fields[key], theirs)


def compare_load_config_llvm(path, v, tree, image_base):
    if refused(tree, "--coff-load-config", path):
        return
    lists = scopes(tree, "LoadConfig")
    ours = v["loadConfig"]
    if not lists:
        if ours["state"] == 2:
            differ(path, "load config", "present", "absent")
        return
    count("load config/llvm-readobj")
    fields = ours["fields"]
    for k, text in lists[0]:
        if not isinstance(text, str):
            continue
        key = LLVM_LOAD_CONFIG_NAMES.get(k, k)
        if key not in fields:
            differ(path, f"load config {key}", None, text)
            continue
        theirs = number(text.split("(")[-1]) if key == "TimeDateStamp" else number(text)
        if fields[key] != theirs:
            differ(path, f"load config {key}", fields[key], theirs)
    # The tables: llvm-readobj shows their entries as virtual addresses.
    for scope, table in (("SEHTable", "seHandlers"), ("GuardFidTable", "guardCfFunctions"),
                         ("GuardIatTable", "guardIatEntries"), ("GuardLJmpTable", "guardLongJumpTargets"),
                         ("GuardEHContTable", "guardEhContinuations")):
        theirs = [number(val) for k, val in sum(scopes(tree, scope), []) if k is None]
        mine = [(r + image_base) for r in ours[table]["rvas"]]
        if theirs or mine:
            count(f"load config {scope}/llvm-readobj")
            if mine != theirs:
                differ(path, scope, mine[:4], theirs[:4])


# --- Exceptions
def compare_exceptions_pefile(path, v, pe):
    theirs = getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", None)
    ours = v["exceptions"]
    if theirs is None or ours["state"] != 3:
        return
    count("exceptions/pefile")
    # pefile stops at an entry whose unwind information it cannot read;
    # where it read them all, the count and both ends agree.
    if len(theirs) == ours["count"]:
        first = [theirs[0].struct.BeginAddress, theirs[0].struct.EndAddress, theirs[0].struct.UnwindData]
        last = [theirs[-1].struct.BeginAddress, theirs[-1].struct.EndAddress, theirs[-1].struct.UnwindData]
        if first != ours["first"] or last != ours["last"]:
            differ(path, "exception table ends", (ours["first"], ours["last"]), (first, last))
    elif len(theirs) > ours["count"]:
        differ(path, "exception entries", ours["count"], len(theirs))


def compare_exceptions_llvm(path, v, tree, image_base):
    if refused(tree, "--unwind", path):
        return
    ours = v["exceptions"]
    lists = scopes(tree, "UnwindInformation")
    if ours["state"] != 3:
        return
    functions = scopes(lists[0], "RuntimeFunction") if lists else []
    count("exceptions/llvm-readobj")
    if len(functions) != ours["count"]:
        differ(path, "exception entries", ours["count"], len(functions))
        return
    if not functions:
        return

    def entry(f):
        if ours["format"] == 0:
            return [number(leaf(f, "StartAddress")) - image_base, number(leaf(f, "EndAddress")) - image_base,
                    number(leaf(f, "UnwindInfoAddress")) - image_base]
        begin = number(leaf(f, "Function")) - image_base
        record = leaf(f, "ExceptionRecord")
        return [begin, record and number(record) - image_base]

    for which, f in (("first", functions[0]), ("last", functions[-1])):
        mine = ours[which]
        mine = [mine[0], mine[1], mine[2]] if ours["format"] == 0 else [mine[0], mine[2] if mine[2] & 3 == 0 else None]
        if entry(f) != mine:
            differ(path, f"exception table's {which} entry", mine, entry(f))


# --- Delay-load imports
def compare_delay_pefile(path, v, pe):
    theirs = getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    # pefile leaves out a descriptor whose name table names no function (it
    # counts it an error); the format allows one.
    ours = [d for d in v["delayImports"]["descriptors"] if d["functions"]]
    if not ours and not theirs:
        return
    count("delay imports/pefile")
    # pefile stops at 8,192 imported symbols in all, before the descriptor
    # that would pass them; the format has no such limit.
    if len(theirs) < len(ours) and any("too many imported symbols" in w for w in pe.get_warnings()):
        ours = ours[: len(theirs)]
    if len(ours) != len(theirs):
        differ(path, "delay descriptors", len(ours), len(theirs))
    wide = pe.OPTIONAL_HEADER.Magic == 0x20B
    for d, t in zip(ours, theirs):
        s = t.struct
        raw = (d["attributes"], d["iatRva"], d["intRva"], d["boundIatRva"], d["unloadRva"], d["timeDateStamp"])
        # pefile writes the older form's addresses back as RVAs (and its
        # module handle with the unload table's: not compared there).
        if d["addressing"] == 1:
            raw = (d["attributes"], d["iat"], d["int"]) + raw[3:]
        ref = (s.grAttrs, s.pIAT, s.pINT, s.pBoundIAT, s.pUnloadIAT, s.dwTimeStamp)
        if d["addressing"] == 1:
            ref = (s.grAttrs, s.pIAT, s.pINT, d["boundIatRva"], d["unloadRva"], s.dwTimeStamp)
        if raw != ref:
            differ(path, f"delay descriptor {d['name']}", raw, ref)
        if d["addressing"] != 1 and d["moduleHandleRva"] != s.phmod:
            differ(path, f"delay descriptor {d['name']} module handle", d["moduleHandleRva"], s.phmod)
        # pefile shows a name that is no valid DOS file name as "*invalid*".
        if (d["name"] or "").encode("latin-1") != t.dll and t.dll != b"*invalid*":
            differ(path, "delay DLL name", d["name"], t.dll)
        width = 8 if wide else 4
        mine = [(f["name"].encode("latin-1") if f["kind"] == 0 and f["name"] is not None else None,
                 f["ordinal"] if f["kind"] == 1 else None, f["hint"] if f["kind"] == 0 else None,
                 pe.OPTIONAL_HEADER.ImageBase + d["iat"] + width * i)
                for i, f in enumerate(d["functions"])]
        # pefile names an ordinal import of a DLL it knows; the ordinal is what the file says.
        ref = [(None if imp.import_by_ordinal else imp.name, imp.ordinal if imp.import_by_ordinal else None,
                imp.hint, imp.address) for imp in t.imports]
        if mine != ref:
            differ(path, f"delay functions of {d['name']}", mine[:3], ref[:3])


def compare_delay_llvm(path, v, tree, image_base):
    theirs = scopes(tree, "DelayImport")
    ours = v["delayImports"]["descriptors"]
    # llvm-readobj takes the older form's virtual addresses for RVAs, and
    # stops with an error at the name it then cannot read.
    older = next((i for i, d in enumerate(ours) if d["addressing"] == 1), None)
    if older is not None:
        ours = ours[:older]
    # Where it stopped with an error, the descriptors it showed before are compared.
    if scopes(tree, "DelayImportsCut"):
        theirs = theirs[: len(ours)]
        if len(theirs) < len(ours):
            differ(path, "delay descriptors before llvm-readobj's error", len(ours), len(theirs))
    if not ours and not theirs:
        return
    count("delay imports/llvm-readobj")
    # llvm-readobj counts the descriptors by the directory's size, less the
    # terminator; the genuine images here end both ways at the same place.
    if len(ours) != len(theirs):
        differ(path, "delay descriptors", len(ours), len(theirs))
    for d, t in zip(ours, theirs):
        ref = (leaf(t, "Name"), number(leaf(t, "Attributes")), number(leaf(t, "ModuleHandle")),
               number(leaf(t, "ImportAddressTable")), number(leaf(t, "ImportNameTable")),
               number(leaf(t, "BoundDelayImportTable")), number(leaf(t, "UnloadDelayImportTable")))
        mine = (d["name"], d["attributes"], d["moduleHandleRva"], d["iatRva"], d["intRva"], d["boundIatRva"],
                d["unloadRva"])
        if mine != ref:
            differ(path, f"delay descriptor {d['name']}", mine, ref)
        symbols = []
        for imp in scopes(t, "Import"):
            m = re.match(r"^(.*?) ?\((\d+)\)$", leaf(imp, "Symbol") or "")
            symbols.append((m.group(1) if m else leaf(imp, "Symbol"), int(m.group(2)) if m else None,
                            number(leaf(imp, "Address"))))
        mine = []
        for f in d["functions"]:
            # llvm-readobj shows an ordinal import as an empty name and its ordinal.
            name, hint = (f["name"], f["hint"]) if f["kind"] == 0 else ("", f["ordinal"])
            mine.append((name, hint, f["address"]))
        if mine != symbols:
            differ(path, f"delay functions of {d['name']}", mine[:3], symbols[:3])


def main():
    if pefile is None and LLVM is None:
        print("skipped: neither pefile nor llvm-readobj is installed")
        return 77
    decoder = sys.argv[1]
    paths = real_files()
    for folder in sys.argv[2:]:
        paths += sorted(os.path.join(folder, f) for f in os.listdir(folder))
    values = decode(decoder, paths)
    for path in paths:
        v = values.get(path)
        if not v or not v["valid"]:
            continue
        pe = None
        if pefile is not None:
            try:
                pe = pefile.PE(path, fast_load=True)
                pe.parse_data_directories(directories=[3, 5, 10, 13])
            except Exception:  # pefile refuses some damaged seeds outright
                pe = None
        if pe is not None:
            compare_relocations_pefile(path, v, pe)
            compare_load_config_pefile(path, v, pe)
            compare_exceptions_pefile(path, v, pe)
            compare_delay_pefile(path, v, pe)
        tree = llvm_tree(path) if LLVM else None
        if tree is not None:
            base = v["imageBase"]
            compare_relocations_llvm(path, v, tree)
            compare_load_config_llvm(path, v, tree, base)
            compare_exceptions_llvm(path, v, tree, base)
            compare_delay_llvm(path, v, tree, base)
    for what in sorted(compared):
        print(f"compared {what}: {compared[what]} files")
    for d in differences:
        print(d)
    print(f"{len(paths)} files, {len(differences)} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
