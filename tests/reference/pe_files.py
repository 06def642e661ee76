"""What the reference comparisons share: the real PE files of this machine,
the model's values for them (from korvane_decode_directories), and how a
comparison reports and ends.

A file counts as a PE file as scripts/bench-peers.sh counts one: "MZ", and
"PE\\0\\0" where e_lfanew says. The roots are /usr, /opt, /lib and /boot,
or the folders KORVANE_REFERENCE_ROOTS lists (':' between them). Files with
the same bytes are compared once.

Exit codes: 0 when every file agrees, 1 when any differs, 77 (skipped) when
a reference tool is missing or no file on this machine has the structure."""
import hashlib
import json
import os
import shutil
import subprocess
import sys

SKIP = 77


def roots():
    given = os.environ.get("KORVANE_REFERENCE_ROOTS")
    return [r for r in given.split(":") if r] if given else ["/usr", "/opt", "/lib", "/boot"]


def real_pe_files():
    seen_paths, seen_bytes, found = set(), set(), []
    for root in roots():
        for d, _, files in os.walk(root):
            for f in sorted(files):
                p = os.path.join(d, f)
                try:
                    if os.path.islink(p) or not os.path.isfile(p) or os.path.getsize(p) < 0x100:
                        continue
                    real = os.path.realpath(p)
                    if real in seen_paths:
                        continue
                    seen_paths.add(real)
                    with open(p, "rb") as fh:
                        h = fh.read(64)
                        if h[:2] != b"MZ":
                            continue
                        fh.seek(int.from_bytes(h[60:64], "little"))
                        if fh.read(4) != b"PE\0\0":
                            continue
                        fh.seek(0)
                        digest = hashlib.sha1(fh.read()).digest()
                except OSError:
                    continue
                if digest not in seen_bytes:
                    seen_bytes.add(digest)
                    found.append(p)
    return found


def decode(tool, paths):
    """The model's values, one dict per path, in order."""
    values = []
    for i in range(0, len(paths), 200):
        out = subprocess.run([tool] + paths[i:i + 200], capture_output=True)
        values += [json.loads(line) for line in out.stdout.decode("utf-8").splitlines()]
    return values


def decoded(tool):
    """(path, values) for every real PE file that the model takes as an image."""
    files = real_pe_files()
    for path, ours in zip(files, decode(tool, files)):
        if ours["valid"]:
            yield path, ours


def pefile_resource_leaves(pe):
    """(type, name, language, rva, size, code page) of every leaf pefile finds;
    a named entry by its name as text."""
    out = []
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return out

    def key(entry):
        return str(entry.name) if entry.name is not None else entry.id

    for t in root.entries:
        for n in getattr(getattr(t, "directory", None), "entries", []):
            for lang in getattr(getattr(n, "directory", None), "entries", []):
                data = getattr(lang, "data", None)
                if data is None:
                    continue
                s = data.struct
                out.append((key(t), key(n), lang.id, s.OffsetToData, s.Size, s.CodePage))
    return out


def need_tool(name, package):
    if shutil.which(name) is None:
        print(f"skipped: {name} ({package}) is missing")
        sys.exit(SKIP)


def need(module):
    try:
        return __import__(module)
    except ImportError:
        print(f"skipped: python3 module {module} is missing")
        sys.exit(SKIP)


class Report:
    """One line per file compared, DIFFERS on those that differ, and a summary."""

    def __init__(self, what):
        self.what, self.compared, self.differing, self.layouts = what, 0, 0, {"PE32": 0, "PE32+": 0}

    def file(self, path, ours, problems, note=""):
        self.compared += 1
        self.layouts["PE32+" if ours.get("pe32plus") else "PE32"] += 1
        if problems:
            self.differing += 1
            print(f"DIFFERS {path}")
            for p in problems[:20]:
                print(f"    {p}")
        else:
            print(f"same    {path}{'  (' + note + ')' if note else ''}")

    def finish(self):
        print(f"{self.what}: {self.compared} files compared ({self.layouts['PE32']} PE32, "
              f"{self.layouts['PE32+']} PE32+), {self.differing} differ")
        if self.compared == 0:
            print(f"skipped: no file on this machine has {self.what}")
            sys.exit(SKIP)
        sys.exit(1 if self.differing else 0)


if __name__ == "__main__":
    for path in real_pe_files():
        print(path)
