#!/usr/bin/env bash
# The hashes of a 1 GB image beside sha256sum and md5sum on the same file,
# one run each, the file in the page cache first: a signed sample image with
# 1 GB of random bytes between its sections and its certificate table.
# Then interleaved rounds pinned to one core, medians and ranges: SHA-256
# and the Authentihash of that file against sha256sum, the checksum in the
# page's slices against it in one go, and korvane-dump --only signature
# against `osslsigncode verify` on every signed file here, file by file.
#   bash scripts/bench-hashes.sh
#   SIZE_MB=256 ROUNDS=5 CPU=3 bash scripts/bench-hashes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j"${KORVANE_JOBS:-3}" --target korvane_hash_speed korvane-dump >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/large.exe
cp fuzz/corpus/sample.exe "$file"
head -c "$(( ${SIZE_MB:-1024} << 20 ))" /dev/urandom >>"$file"
cat "$file" >/dev/null
echo "$(stat -c %s "$file") bytes; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2);" \
     "SHA extensions (sha_ni): $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no)"
t() { local s; s=$(date +%s.%N); "$@" >/dev/null; printf '%-44s %8.3f s\n' "$*" "$(echo "$(date +%s.%N) - $s" | bc)"; }
t sha256sum "$file"
t md5sum "$file"
t sha1sum "$file"
build-bench/bench/korvane_hash_speed "$file"

# A file signed here, beside the signed files the machine has.
signed=()
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
    (cd "$work" && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 30 \
        -subj /CN=Bench -addext extendedKeyUsage=codeSigning >/dev/null 2>&1 &&
        osslsigncode sign -certs c.pem -key k.pem -h sha256 -in "$OLDPWD/fuzz/corpus/sample.exe" \
            -out signed-sample.exe >/dev/null) && signed+=("$work/signed-sample.exe")
fi
while IFS= read -r f; do signed+=("$f"); done < <(find /usr/lib/shim /usr/lib/grub /usr/libexec/fwupd -name '*.efi.signed' 2>/dev/null | sort)

python3 - "$file" "$work" "${ROUNDS:-7}" "${CPU:-$(( $(nproc) - 1 ))}" "${signed[@]}" <<'PY'
import os, shutil, statistics, subprocess, sys, time

large, work, rounds, cpu, signed = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]
speed, dump = "build-bench/bench/korvane_hash_speed", "build-bench/src/dump/korvane-dump"


def wall(cmd):
    s = time.perf_counter()
    subprocess.run(["taskset", "-c", cpu] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - s


def rounds_of(named):
    """Each command once a round, in turn, `rounds` rounds: the times of each."""
    times = {n: [] for n, _ in named}
    for _ in range(rounds):
        for n, cmd in named:
            times[n].append(wall(cmd))
    return times


def line(name, ts, base=None):
    m = statistics.median(ts)
    ratio = f"  {m / statistics.median(base):5.2f}x" if base else ""
    print(f"  {name:40} median {m:8.4f} s  range {min(ts):8.4f} .. {max(ts):8.4f}{ratio}")


size = os.path.getsize(large)
print(f"\n{rounds} interleaved rounds on CPU {cpu}, {size} bytes (ratios against sha256sum):")
t = rounds_of([("sha256sum", ["sha256sum", large]),
               ("korvane SHA-256 (process)", [speed, large, "sha256"]),
               ("korvane Authentihash (process)", [speed, large, "authentihash"]),
               ("korvane checksum in one go", [speed, large, "checksum"]),
               ("korvane checksum in the page's slices", [speed, large, "checksum-slices"])])
for n, ts in t.items():
    line(n, ts, None if n == "sha256sum" else t["sha256sum"])
print(f"  korvane SHA-256: {size / statistics.median(t['korvane SHA-256 (process)']) / 1e9:.2f} GB/s on one core")

if not shutil.which("osslsigncode"):
    sys.exit(0)


def entries(path):
    """Directory 4's offset and size, and the first entry's dwLength."""
    with open(path, "rb") as f:
        data = f.read()
    lfanew = int.from_bytes(data[60:64], "little")
    plus = int.from_bytes(data[lfanew + 24:lfanew + 26], "little") == 0x20B
    at = lfanew + 24 + (0x70 if plus else 0x60) + 4 * 8
    off, sz = int.from_bytes(data[at:at + 4], "little"), int.from_bytes(data[at + 4:at + 8], "little")
    return data, at, off, sz, int.from_bytes(data[off:off + 4], "little")


print(f"\nkorvane-dump --only signature against osslsigncode verify, {rounds} interleaved rounds a file:")
for i, path in enumerate(signed):
    data, at, off, sz, first = entries(path)
    checked = path
    if (first + 7) & ~7 < sz:
        # osslsigncode reads a table of one entry only (shim carries two): both read a copy that ends after the first.
        size1 = (first + 7) & ~7
        checked = os.path.join(work, f"first-entry{i}.efi")
        with open(checked, "wb") as f:
            f.write(data[:at + 4] + size1.to_bytes(4, "little") + data[at + 8:off + size1])
    t = rounds_of([("osslsigncode verify", ["osslsigncode", "verify", "-in", checked]),
                   ("korvane-dump --only signature", [dump, "--only", "signature", checked])])
    o, k = statistics.median(t["osslsigncode verify"]), statistics.median(t["korvane-dump --only signature"])
    print(f" {os.path.basename(path)}{' (first entry)' if checked != path else ''}: "
          f"{'ahead' if k < o else 'BEHIND'} ({o / k:.1f}x)")
    for n, ts in t.items():
        line(n, ts)
PY
