#!/usr/bin/env bash
# Instructions (callgrind's Ir) korvane-dump takes, two builds side by side:
# the real PE files of this machine in one process (text and --json) and the
# largest image of the 65,535-section, 10^6-import and 10^6-export families
# (text and --json). A count is the same from run to run, whatever the
# machine's load, so a change of a few per cent shows where wall time cannot.
#   bash bench/instructions.sh BASE_BIN NEW_BIN
# The images come from build-bench's korvane_write_peer_images (scripts/bench-peers.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: $0 BASE_BIN NEW_BIN" >&2; exit 2; }
command -v valgrind >/dev/null || bash scripts/install-deps.sh valgrind
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build-bench/bench/korvane_write_peer_images "$work" >/dev/null
mapfile -t real < <(/usr/bin/python3 tests/reference/pe_files.py)
count() {  # count BIN ARGS...: Ir of one run
    local bin=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin" "$@" >/dev/null 2>&1 || true
    awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.out"
}
row() {  # row NAME ARGS...
    local name=$1 base new
    shift
    base=$(count "$1" "${@:3}")
    new=$(count "$2" "${@:3}")
    awk -v n="$name" -v b="$base" -v w="$new" \
        'BEGIN { printf "%-22s %14.1f M %14.1f M %+7.1f %%\n", n, b / 1e6, w / 1e6, (w - b) * 100 / b }'
}
printf "%-22s %16s %16s %9s\n" "" "base" "new" "change"
for fmt in text json; do
    flag=()
    [ $fmt = json ] && flag=(--json)
    row "real files, $fmt" "$1" "$2" ${flag[@]+"${flag[@]}"} "${real[@]}"
    row "65535 sections, $fmt" "$1" "$2" ${flag[@]+"${flag[@]}"} "$work/sections-65535.exe"
    row "10^6 imports, $fmt" "$1" "$2" ${flag[@]+"${flag[@]}"} "$work/imports-1000000-1000dlls.exe"
    row "10^6 exports, $fmt" "$1" "$2" ${flag[@]+"${flag[@]}"} "$work/exports-1000000.dll"
done
