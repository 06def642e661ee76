#!/usr/bin/env bash
# The hashes of a 1 GB image beside sha256sum and md5sum on the same file,
# one run each, the file in the page cache first: a signed sample image with
# 1 GB of random bytes between its sections and its certificate table.
#   bash scripts/bench-hashes.sh
#   SIZE_MB=256 bash scripts/bench-hashes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j"${KORVANE_JOBS:-$(nproc)}" --target korvane_hash_speed >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/large.exe
cp fuzz/corpus/sample.exe "$file"
head -c "$(( ${SIZE_MB:-1024} << 20 ))" /dev/urandom >>"$file"
cat "$file" >/dev/null
echo "$(stat -c %s "$file") bytes; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2);" \
     "SHA extensions: $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no)"
t() { local s; s=$(date +%s.%N); "$@" >/dev/null; printf '%-44s %8.3f s\n' "$*" "$(echo "$(date +%s.%N) - $s" | bc)"; }
t sha256sum "$file"
t md5sum "$file"
t sha1sum "$file"
build-bench/bench/korvane_hash_speed "$file"
