#!/usr/bin/env bash
# Starts the real korvane on a private Xvfb server, waits for its main window,
# saves a screenshot, closes the window the way a window manager would and
# checks that the program ends with exit code 0.
# Usage: run_on_xvfb.sh KORVANE_BINARY OUTPUT_DIR
set -euo pipefail
binary=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

if [ -z "${KORVANE_SMOKE_INNER:-}" ]; then
    export KORVANE_SMOKE_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

unset QT_QPA_PLATFORM
"$binary" >"$out/korvane.log" 2>&1 &
pid=$!
title="Korvane v 0.1 by Tesmer"
window=""
for _ in $(seq 1 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\"" 'index($0, t) { print $1; exit }')
    [ -n "$window" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then echo "korvane ended before showing its window"; cat "$out/korvane.log"; exit 1; fi
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "no window titled '$title' appeared"
    kill "$pid" 2>/dev/null || true
    exit 1
fi
sleep 0.5
import -window root "$out/korvane.png"
echo "main window $window; screenshot in $out/korvane.png"

python3 "$here/close_window.py" "$window"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "korvane did not end when its window was closed"
    kill -9 "$pid"
    exit 1
fi
set +e
wait "$pid"
code=$?
set -e
echo "exit code $code"
[ "$code" -eq 0 ]
