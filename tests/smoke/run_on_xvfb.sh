#!/usr/bin/env bash
# Starts the real korvane on a private Xvfb server, waits for its main window,
# opens a sample image through File > Open and the real open dialog, checks
# that the image is loaded (its file locked), saves a screenshot, closes the
# window the way a window manager would and checks that the program ends with
# exit code 0, the file is free again and no settings were kept.
#
# Every step waits for what it needs to see (a window shown, the lock taken),
# never for a fixed time, and each wait has a generous bound, so a busy
# machine only makes the run slower while a real fault still ends it.
# Usage: run_on_xvfb.sh KORVANE_BINARY MAKE_SAMPLES_BINARY OUTPUT_DIR
set -euo pipefail
binary=$1
make_samples=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"

if [ -z "${KORVANE_SMOKE_INNER:-}" ]; then
    export KORVANE_SMOKE_INNER=1
    exec "$here/../support/on_private_xvfb.sh" 1024x768x24 "$0" "$@"
fi

unset QT_QPA_PLATFORM
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
"$make_samples" "$samples"
image="$samples/sample.exe"
inode=$(stat -c %i "$image")
# A configuration folder of its own, to see that nothing is kept there.
export XDG_CONFIG_HOME="$samples/config"
mkdir -p "$XDG_CONFIG_HOME"
"$binary" >"$out/korvane.log" 2>&1 &
pid=$!
title="Korvane v 0.1 by Tesmer"
dialog_title="Choose a phile to be analized"

fail() {
    echo "$1"
    import -window root "$out/korvane.png" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    exit 1
}
# until SECONDS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds (status 0) or SECONDS have passed (status 1); ends the test at once
# when korvane has ended.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        kill -0 "$pid" 2>/dev/null || { cat "$out/korvane.log"; fail "korvane ended unexpectedly"; }
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
# Korvane's shown windows whose title is exactly $1 (all of them without $1).
shown() {
    if [ $# -eq 0 ]; then
        xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true
    else
        xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null || true
    fi
}
is_shown() { [ -n "$(shown "$1")" ]; }
more_windows_than() { [ "$(shown | wc -l)" -gt "$1" ]; }
dialog_gone() { ! is_shown "$dialog_title"; }
# Whether korvane holds its lock on the image. Read from the kernel's lock
# table: asking for the lock ourselves (flock -n) would hold it for a moment,
# and an open that falls into that moment is refused, as it should be.
locked_by_korvane() {
    awk -v pid="$pid" -v inode="$inode" '
        $2 == "FLOCK" && $5 == pid { n = split($6, id, ":"); if (id[n] == inode) found = 1 }
        END { exit !found }' /proc/locks
}

until_true 60 is_shown "$title" || fail "no window titled '$title' appeared"
window=$(shown "$title" | head -n 1)

# File > Open: the menu by mouse, once it is shown its first item by keyboard.
eval "$(xdotool getwindowgeometry --shell "$window")"
for attempt in 1 2 3; do
    before=$(shown | wc -l)
    xdotool mousemove $((X + 15)) $((Y + 10)) click 1
    if until_true 10 more_windows_than "$before"; then
        xdotool key Down Return
        until_true 20 is_shown "$dialog_title" && break
        echo "attempt $attempt: the menu opened but no open dialog came"
    else
        echo "attempt $attempt: the File menu did not open"
    fi
    xdotool key Escape
done
is_shown "$dialog_title" || fail "File > Open showed no open dialog"
dialog=$(shown "$dialog_title" | head -n 1)

# The path typed into the dialog's name field once the dialog has the
# keyboard. On a busy machine the dialog may still be reading the folder the
# path leads into, and now and then the name box is found empty again with the
# dialog still up (still-up-N.png shows it): the path is then typed again. A
# dialog that is closing already is given five seconds before that, since
# keys that come after it go to the main window.
for attempt in 1 2 3 4; do
    until_true 20 timeout 5 xdotool windowfocus --sync "$dialog" || true
    xdotool key ctrl+a
    xdotool type --delay 5 "$image"
    xdotool key Return
    until_true 5 dialog_gone && break
    echo "attempt $attempt: the open dialog is still up after the typed path"
    import -window root "$out/still-up-$attempt.png" || true
done
dialog_gone || fail "the open dialog did not take the typed path"
opened_or_refused() { locked_by_korvane || is_shown Error; }
until_true 60 opened_or_refused || true
is_shown Error && fail "korvane refused the sample image with a message box"
locked_by_korvane || fail "the sample image was not opened (its file is not locked)"
# The lock comes before the views are filled; only the picture waits for them.
sleep 0.3
import -window root "$out/korvane.png"
echo "main window $window; screenshot in $out/korvane.png"
echo "sample image opened and locked"

python3 "$here/close_window.py" "$window"
for _ in $(seq 1 300); do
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
