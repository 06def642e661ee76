#!/usr/bin/env bash
# korvane-dump beside other PE tools, each doing the same job (headers,
# sections, every import) on the same files: objdump -p -h, llvm-readobj,
# readpe and pefile, and a floor of the C library alone (no C++ runtime) that
# only maps each file and writes, from a mapping, the bytes korvane-dump
# writes. The tools take turns round by round on the same
# pinned cores, and a peer that showed less than the whole job is flagged.
# Three tables: the synthetic images (one process per file), the real PE
# files of this machine one process per file, and all of them in one
# process; then the peak memory of 10^6 functions written to a pipe; then
# export tables of 10 to 10^6 names (PARTS=exports for that alone), and
# korvane-dump's export rows beside llvm-readobj's on this machine's DLLs;
# last the base relocation and delay-load import families (PARTS=directories
# for those alone).
#   bash scripts/bench-peers.sh
#   RUNS=3 TIMEOUT=30 CORES=2,3 PARTS=real,all bash scripts/bench-peers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# nsis-common brings real Windows programs and DLLs to measure on.
bash scripts/install-deps.sh binutils llvm pev python3-pefile time util-linux nsis-common
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF >/dev/null
cmake --build build-bench -j"${KORVANE_JOBS:-$(nproc)}" \
    --target korvane-dump korvane_write_peer_images korvane_map_and_write >/dev/null
images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
build-bench/bench/korvane_write_peer_images "$images"
/usr/bin/python3 tests/reference/pe_files.py >"$images/real.txt"
# Two cores at the top end by default, the same two for every tool.
last=$(($(nproc) - 1))
cores=${CORES:-$((last > 0 ? last - 1 : 0))-$last}
taskset -c "$cores" /usr/bin/python3 bench/peers/compare.py "$images" "$PWD/build-bench/src/dump/korvane-dump" \
    "$PWD/build-bench/bench/korvane_map_and_write" "$PWD/bench/peers/pefile_walk.py" "$images/real.txt"
# korvane-dump's export rows beside llvm-readobj's, field by field, on the DLLs of this machine.
mapfile -t dlls < <(grep -i '\.dll$' "$images/real.txt" | head -200)
if [ ${#dlls[@]} -gt 0 ]; then
    /usr/bin/python3 bench/peers/compare_exports.py "$PWD/build-bench/src/dump/korvane-dump" "${dlls[@]}"
fi
# The base relocation and delay-load import families, each tool printing that structure.
if [ -z "${PARTS:-}" ] || [[ ",$PARTS," == *,directories,* ]]; then
    taskset -c "$cores" /usr/bin/python3 bench/peers/compare_directories.py "$images" \
        "$PWD/build-bench/src/dump/korvane-dump" "$PWD/bench/peers/pefile_directories.py"
fi
