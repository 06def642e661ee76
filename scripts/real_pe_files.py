#!/usr/bin/env python3
"""The real PE files of this machine: "MZ", and "PE\\0\\0" where e_lfanew
says, under /usr, /opt, /lib and /boot, one path a line. Imported by the
reference comparisons, run by the peer benchmark."""
import os

ROOTS = ("/usr", "/opt", "/lib", "/boot")


def real_pe_files(roots=ROOTS):
    for root in roots:
        for d, _, files in os.walk(root):
            for f in sorted(files):
                p = os.path.join(d, f)
                try:
                    if os.path.islink(p) or not os.path.isfile(p) or os.path.getsize(p) < 0x100:
                        continue
                    with open(p, "rb") as fh:
                        h = fh.read(64)
                        if h[:2] != b"MZ":
                            continue
                        fh.seek(int.from_bytes(h[60:64], "little"))
                        if fh.read(4) == b"PE\0\0":
                            yield p
                except OSError:
                    pass


if __name__ == "__main__":
    for path in real_pe_files():
        print(path)
