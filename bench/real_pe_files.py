"""Prints the real PE files of this machine, one path a line: regular files
(no links) of at least 256 bytes under /usr, /opt, /lib and /boot that start
with "MZ" and carry "PE\\0\\0" where their e_lfanew says.

    python3 bench/real_pe_files.py > real.txt"""
import os

for root in ("/usr", "/opt", "/lib", "/boot"):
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
                        print(p)
            except OSError:
                pass
