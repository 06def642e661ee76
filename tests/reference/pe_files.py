"""The real PE files of this machine: "MZ", and "PE\\0\\0" where e_lfanew says.
Run as a script, it prints their paths one a line."""

import os

ROOTS = ("/usr", "/opt", "/lib", "/boot")


def real_pe_files(roots=ROOTS):
    found, seen = [], set()
    for root in roots:
        for d, _, files in os.walk(root):
            for f in sorted(files):
                p = os.path.join(d, f)
                try:
                    if os.path.islink(p) or not os.path.isfile(p) or os.path.getsize(p) < 0x100:
                        continue
                    # /lib is /usr/lib on a merged /usr: each file once.
                    if os.path.realpath(p) in seen:
                        continue
                    seen.add(os.path.realpath(p))
                    with open(p, "rb") as fh:
                        h = fh.read(64)
                        if h[:2] != b"MZ":
                            continue
                        fh.seek(int.from_bytes(h[60:64], "little"))
                        if fh.read(4) == b"PE\0\0":
                            found.append(p)
                except OSError:
                    pass
    return found


if __name__ == "__main__":
    for path in real_pe_files():
        print(path)
