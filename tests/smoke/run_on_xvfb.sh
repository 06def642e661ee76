#!/usr/bin/env bash
# Starts the real korvane on a private Xvfb server, waits for its main window,
# opens a sample image through File > Open and the real open dialog, checks
# that the image is loaded (its file locked), saves a screenshot, closes the
# window the way a window manager would and checks that the program ends with
# exit code 0, the file is free again and no settings were kept.
# Usage: run_on_xvfb.sh KORVANE_BINARY MAKE_SAMPLES_BINARY OUTPUT_DIR
set -euo pipefail
binary=$1
make_samples=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

if [ -z "${KORVANE_SMOKE_INNER:-}" ]; then
    export KORVANE_SMOKE_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

unset QT_QPA_PLATFORM
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
"$make_samples" "$samples"
image="$samples/sample.exe"
# A configuration folder of its own, to see that nothing is kept there.
export XDG_CONFIG_HOME="$samples/config"
mkdir -p "$XDG_CONFIG_HOME"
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
# File > Open: the menu by mouse, its first item by keyboard, then the path
# typed into the dialog's name field.
eval "$(xdotool getwindowgeometry --shell "$window")"
dialog=""
for _ in 1 2 3; do
    xdotool mousemove $((X + 15)) $((Y + 10)) click 1
    sleep 0.5
    xdotool key Down Return
    for _ in $(seq 1 50); do
        dialog=$(xdotool search --name "Choose a phile to be analized" 2>/dev/null | head -n 1 || true)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] && break
    xdotool key Escape
done
[ -n "$dialog" ] || { echo "File > Open showed no open dialog"; kill "$pid"; exit 1; }
sleep 0.5
# On a busy machine the dialog may not have the keyboard yet when typing
# starts: give it the focus, and type the name again while it is still open.
loaded=""
for _ in 1 2 3; do
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 5 "$image"
    xdotool key Return
    for _ in $(seq 1 50); do
        if ! flock -n -x "$image" true; then loaded=yes; break; fi
        sleep 0.1
    done
    [ -n "$loaded" ] && break
    xdotool search --name "Choose a phile to be analized" >/dev/null 2>&1 || break
done
sleep 0.3
import -window root "$out/korvane.png"
echo "main window $window; screenshot in $out/korvane.png"
if [ -z "$loaded" ]; then
    echo "the sample image was not opened (its file is not locked)"
    kill "$pid" 2>/dev/null || true
    exit 1
fi
echo "sample image opened and locked"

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
flock -n -x "$image" true || { echo "the image file is still locked after exit"; exit 1; }
kept=$(find "$XDG_CONFIG_HOME" -mindepth 1 | head -n 5)
[ -z "$kept" ] || { echo "korvane kept settings: $kept"; exit 1; }
