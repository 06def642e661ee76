"""Writes a generated corpus for bench/python_peers.py and bench/python_dask.py:
COUNT images in DIR, each a fuzz seed (fuzz/corpus) with its own
TimeDateStamp, so that no two files are the same, and DIR/list.txt naming
them, one a line.

    /usr/bin/python3 bench/python_corpus.py DIR [--count 10000]"""
import argparse
import pathlib

SOURCE = pathlib.Path(__file__).resolve().parents[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--count", type=int, default=10000)
    args = ap.parse_args()
    out = pathlib.Path(args.dir)
    out.mkdir(parents=True, exist_ok=True)
    seeds = [p.read_bytes() for p in sorted((SOURCE / "fuzz/corpus").iterdir()) if p.is_file()]
    paths = []
    for i in range(args.count):
        data = bytearray(seeds[i % len(seeds)])
        lfanew = int.from_bytes(data[0x3C:0x40], "little") if len(data) >= 0x40 else 0
        if data[:2] == b"MZ" and lfanew + 12 <= len(data):
            data[lfanew + 8:lfanew + 12] = i.to_bytes(4, "little")
        path = out / f"{i:05}.bin"
        path.write_bytes(data)
        paths.append(str(path))
    (out / "list.txt").write_text("\n".join(paths) + "\n")
    print(f"{len(paths)} files in {out}, listed in {out / 'list.txt'}")


if __name__ == "__main__":
    main()
