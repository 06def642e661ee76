#!/usr/bin/env bash
# Proves that two builds of korvane-dump write the same bytes: text, --json
# and --ndjson (standard output, standard error and exit code) of every fuzz
# seed, every benchmark family's image and the real PE files of this machine,
# each file in a process of its own, each one up to 64 MiB once more on
# standard input, and all of them in one process per format. Prints one line
# per format and the first differing inputs with where they differ; exits
# with 0 when all is identical, 1 on any difference, 2 when it could not run.
#   bash bench/compare-outputs.sh [--keep DIR] [BASE_REV] [NEW_REV_OR_TREE]
# BASE_REV defaults to 5aea8be, built from a temporary git worktree; the new
# side is this working tree as it is (uncommitted changes too) unless a
# revision or the folder of another tree is named. --keep DIR (or KEEP=DIR)
# leaves the images and every output there. KORVANE_JOBS sets the parallel
# runs and build jobs, TIMEOUT the seconds one run may take (300), SHOW how
# many differing inputs are shown (5).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

keep=${KEEP:-}
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --keep) [ $# -ge 2 ] || { echo "--keep needs a folder" >&2; exit 2; }; keep=$2; shift 2 ;;
        --keep=*) keep=${1#--keep=}; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) args+=("$1"); shift ;;
    esac
done
[ ${#args[@]} -le 2 ] || { echo "usage: $0 [--keep DIR] [BASE_REV] [NEW_REV_OR_TREE]" >&2; exit 2; }
base_rev=${args[0]:-5aea8be}
new_arg=${args[1]:-}
jobs=${KORVANE_JOBS:-$(nproc)}
export TIMEOUT=${TIMEOUT:-300}
show=${SHOW:-5}

# nsis-common brings real Windows programs and DLLs.
bash scripts/install-deps.sh nsis-common >&2

work=$(mktemp -d)
worktrees=()
cleanup() {
    for t in ${worktrees[@]+"${worktrees[@]}"}; do git -C "$here" worktree remove --force "$t" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# build SOURCE BUILD_DIR [CMAKE_ARGS...] [-- TARGETS...]: a Release build of
# korvane-dump (and any other targets) without the viewer or the tests.
build() {
    local source=$1 dir=$2
    shift 2
    local options=() targets=(korvane-dump)
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && { shift; targets+=("$@"); }
    mkdir -p "$dir"
    if ! { cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_UI=OFF -DKORVANE_TESTS=OFF \
               ${options[@]+"${options[@]}"} &&
           cmake --build "$dir" -j"$jobs" --target "${targets[@]}"; } >"$dir/compare-build.log" 2>&1; then
        tail -n 30 "$dir/compare-build.log" >&2
        echo "the build of $source failed (whole log: $dir/compare-build.log)" >&2
        exit 2
    fi
}

# side NAME REV_OR_TREE: builds one side and sets $dump_NAME and $label_NAME.
# An empty REV_OR_TREE is this working tree, built in its build-compare/.
side() {
    local name=$1 what=$2 source dir label
    if [ -z "$what" ]; then
        source=$here dir=$here/build-compare label="the working tree"
    elif [ -d "$what" ]; then
        source=$(cd "$what" && pwd) dir=$source/build-compare label=$source
    else
        local commit
        commit=$(git rev-parse --verify --quiet "$what^{commit}") || { echo "no such revision: $what" >&2; exit 2; }
        source=$work/src-$name dir=$work/build-$name label=$what
        case $commit in "$what"*) ;; *) label="$what ($(git rev-parse --short "$commit"))" ;; esac
        git worktree add --detach --quiet "$source" "$commit"
        worktrees+=("$source")
    fi
    echo "building korvane-dump of $label" >&2
    build "$source" "$dir"
    printf -v "dump_$name" '%s' "$dir/src/dump/korvane-dump"
    printf -v "label_$name" '%s' "$label"
}

# The images come from this tree's writer, the same files for both sides.
echo "building the image writer of this tree" >&2
build "$here" "$here/build-compare" -DKORVANE_BENCH=ON -- korvane_write_peer_images
side base "$base_rev"
side new "$new_arg"
export DUMP_BASE=$dump_base DUMP_NEW=$dump_new

out=$work/out
images=$work/images
if [ -n "$keep" ]; then
    mkdir -p "$keep"
    keep=$(cd "$keep" && pwd)
    out=$keep images=$keep/images
    rm -rf "$images" "$out/base" "$out/new"
fi
mkdir -p "$images" "$out/base" "$out/new"
export OUT=$out KEEP_OUTPUT=${keep:+1}
"$here/build-compare/bench/korvane_write_peer_images" --all "$images"

# Every input, the ones with the most data on disk first so that the large
# ones do not finish last.
{
    find "$images" "$here/fuzz/corpus" -type f
    /usr/bin/python3 tests/reference/pe_files.py
} | while IFS= read -r f; do printf '%s %s\n' "$(stat -c %b "$f")" "$f"; done | sort -k1,1nr | cut -d' ' -f2- \
    >"$out/inputs.txt"
export INPUTS=$out/inputs.txt
count=$(wc -l <"$INPUTS")
echo "comparing on $count inputs with $jobs parallel runs" >&2

# run SIDE FORMAT NAME ARGS...: one run of a side's korvane-dump; prints the
# checksums of its standard output and error and its exit code. With an
# output folder to keep, the outputs are kept there as NAME.out, .err, .rc.
run() {
    local side=$1 format=$2 name=$3 dump
    shift 3
    [ "$side" = base ] && dump=$DUMP_BASE || dump=$DUMP_NEW
    local flag=()
    [ "$format" = text ] || flag=(--"$format")
    local dir=$OUT/$side/$format err status sum
    mkdir -p "$dir"
    err=$dir/$name.err
    if [ -n "$KEEP_OUTPUT" ]; then
        sum=$(timeout "$TIMEOUT" "$dump" "${flag[@]}" "$@" 2>"$err" | tee "$dir/$name.out" | md5sum) && status=0 || status=$?
        echo "$status" >"$dir/$name.rc"
    else
        sum=$(timeout "$TIMEOUT" "$dump" "${flag[@]}" "$@" 2>"$err" | md5sum) && status=0 || status=$?
    fi
    echo "${sum%% *} $(md5sum <"$err" | cut -c1-32) $status"
    [ -n "$KEEP_OUTPUT" ] || rm -f "$err"
}

# job KIND WHAT: one input (KIND file or stdin, WHAT its line in the inputs)
# or the run over all inputs (KIND all, WHAT the format). Prints one line
# "KIND FORMAT LINE same|differs" per format compared.
job() {
    set -o pipefail
    local kind=$1 what=$2 formats=(text json ndjson) path name format
    if [ "$kind" = all ]; then
        formats=("$what")
        mapfile -t paths <"$INPUTS"
        name=all
    else
        path=$(sed -n "${what}p" "$INPUTS")
        name=$(printf '%05d-%s' "$what" "$(basename "$path")")
        [ "$kind" = stdin ] && name=$name.stdin
    fi
    for format in "${formats[@]}"; do
        local a b
        case $kind in
            all) a=$(run base "$format" "$name" "${paths[@]}"); b=$(run new "$format" "$name" "${paths[@]}") ;;
            file) a=$(run base "$format" "$name" "$path"); b=$(run new "$format" "$name" "$path") ;;
            stdin) a=$(run base "$format" "$name" - <"$path"); b=$(run new "$format" "$name" - <"$path") ;;
        esac
        [ "$a" = "$b" ] && echo "$kind $format $what same" || echo "$kind $format $what differs"
    done
}
export -f run job

# The runs over all inputs first, as they take longest; standard input takes
# up to 64 MiB here (it reads up to 1 GiB), which leaves out only the holes.
{
    printf 'all %s\n' text json ndjson
    seq 1 "$count" | sed 's/^/file /'
    n=0
    while IFS= read -r f; do
        n=$((n + 1))
        [ "$(stat -c %s "$f")" -gt $((64 << 20)) ] || echo "stdin $n"
    done <"$INPUTS"
} >"$work/jobs.txt"
stdins=$(grep -c '^stdin ' "$work/jobs.txt" || true)
xargs -P "$jobs" -L 1 bash -c 'job "$@"' _ <"$work/jobs.txt" >"$work/results.txt"

# excerpt A B: where two outputs first differ, and a window of each around it.
excerpt() {
    /usr/bin/python3 - "$1" "$2" "$(cmp "$1" "$2" 2>&1 || true)" <<'PY'
import re, sys
said = sys.argv[3]
m = re.search(r"byte (\d+)", said)
at = (int(m.group(1)) - (0 if "EOF" in said else 1)) if m else 0
line = re.search(r"line (\d+)", said)
print(f"      at byte {at}{', line ' + line.group(1) if line else ''}"
      f"{' (one side ends there)' if 'EOF' in said else ''}")
for mark, path in (("base", sys.argv[1]), ("new ", sys.argv[2])):
    with open(path, "rb") as f:
        start = max(0, at - 60)
        f.seek(start)
        window = f.read(at - start + 60)
    shown = window.decode("utf-8", "backslashreplace").replace("\n", "\\n").replace("\t", "\\t")
    print(f"      {mark}: {'...' if start else ''}{shown}{'...' if len(window) == at - start + 60 else ''}")
PY
}

# explain KIND FORMAT WHAT: runs one differing case again into files and
# shows how the two sides differ.
explain() {
    local kind=$1 format=$2 what=$3 path flag=() side
    [ "$format" = text ] || flag=(--"$format")
    local a=$work/diff-base b=$work/diff-new
    for side in base new; do
        local dump=$DUMP_BASE file=$a
        [ "$side" = new ] && dump=$DUMP_NEW file=$b
        case $kind in
            all) mapfile -t paths <"$INPUTS"; timeout "$TIMEOUT" "$dump" "${flag[@]}" "${paths[@]}" >"$file" 2>"$file.err" ;;
            file) timeout "$TIMEOUT" "$dump" "${flag[@]}" "$(sed -n "${what}p" "$INPUTS")" >"$file" 2>"$file.err" ;;
            stdin) timeout "$TIMEOUT" "$dump" "${flag[@]}" - <"$(sed -n "${what}p" "$INPUTS")" >"$file" 2>"$file.err" ;;
        esac && echo 0 >"$file.rc" || echo $? >"$file.rc"
    done
    [ "$(cat "$a.rc")" = "$(cat "$b.rc")" ] || echo "      exit code: $(cat "$a.rc") (base), $(cat "$b.rc") (new)"
    cmp -s "$a" "$b" || { echo "      standard output:"; excerpt "$a" "$b"; }
    cmp -s "$a.err" "$b.err" || { echo "      standard error:"; diff "$a.err" "$b.err" | head -n 6 | sed 's/^/      /'; }
    rm -f "$a" "$b" "$a".* "$b".*
}

status=0
echo "korvane-dump of $label_base against $label_new, on $count inputs:"
for format in text json ndjson; do
    same=$(grep -c "^[a-z]* $format .* same$" "$work/results.txt" || true)
    differing=$(grep -c "^[a-z]* $format .* differs$" "$work/results.txt" || true)
    runs=$((count + stdins + 1))
    if [ "$same" -eq "$runs" ]; then
        printf '%-7s identical: %d files, %d of them on standard input too, all %d in one process\n' \
            "$format:" "$count" "$stdins" "$count"
    else
        status=1
        all=$(grep "^all $format " "$work/results.txt" | awk '{ print $4 }')
        printf '%-7s DIFFERENT: %d of %d runs differ, %d did not finish (one process over all: %s)\n' \
            "$format:" "$differing" "$runs" "$((runs - same - differing))" "${all:-not run}"
    fi
done
if [ "$status" -ne 0 ]; then
    # The smallest differing inputs first (their outputs are the easiest to
    # read), each input once; the run over all inputs last.
    echo "first differences:"
    while read -r kind format what _; do
        if [ "$kind" = all ]; then
            echo "-1 $kind $format $what"
        else
            echo "$(stat -c %s "$(sed -n "${what}p" "$INPUTS")") $kind $format $what"
        fi
    done < <(grep ' differs$' "$work/results.txt") | sort -k1,1n -k2,2 | awk '$1 >= 0 && !seen[$4]++ { print } $1 < 0 { last = last $0 "\n" } END { printf "%s", last }' |
        head -n "$show" | while read -r _ kind format what; do
            if [ "$kind" = all ]; then
                echo "  all inputs in one process, $format:"
            else
                path=$(sed -n "${what}p" "$INPUTS")
                path=${path#"$images"/}
                echo "  ${path#"$here"/}$([ "$kind" = stdin ] && echo ' on standard input'), $format:"
            fi
            explain "$kind" "$format" "$what"
        done
fi
[ -z "$keep" ] || echo "the images and outputs are in $keep"
exit "$status"
