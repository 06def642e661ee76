#!/usr/bin/env bash
# on_private_xvfb.sh started many times at once, as a parallel test run
# starts the tests on a real X server: each command must reach a server at
# once, without retrying, and the server must be its own, on a display of
# its own, held until every command has looked.
# Usage: on_private_xvfb_test.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One command: marks the root window with its own token, waits until every
# command has marked its own, then reads the token back.
cat >"$work/mark.sh" <<'INNER'
#!/usr/bin/env bash
set -u
work=$1 token=$2 runs=$3
xprop -root -f KORVANE_TOKEN 8s -set KORVANE_TOKEN "$token" || { echo "$token: no server at $DISPLAY"; exit 1; }
echo "$DISPLAY" >"$work/display.$token"
for _ in $(seq 1 1200); do
    [ "$(find "$work" -name 'display.*' | wc -l)" -ge "$runs" ] && break
    sleep 0.05
done
read_back=$(xprop -root KORVANE_TOKEN 2>&1)
[ "$read_back" = "KORVANE_TOKEN(STRING) = \"$token\"" ] || { echo "$token on $DISPLAY reads: $read_back"; exit 1; }
INNER
chmod +x "$work/mark.sh"

pids=()
for i in $(seq 1 "$runs"); do
    "$here/on_private_xvfb.sh" 320x240x24 "$work/mark.sh" "$work" "run$i" "$runs" >"$work/out.$i" 2>&1 &
    pids+=($!)
done
failed=0
for i in $(seq 1 "$runs"); do
    if ! wait "${pids[$((i - 1))]}"; then
        echo "FAIL run$i:"
        cat "$work/out.$i"
        failed=1
    fi
done
displays=$(cat "$work"/display.* 2>/dev/null | sort | uniq | wc -l)
echo "$runs runs at once on $displays displays"
[ "$displays" -eq "$runs" ] || failed=1
exit "$failed"
