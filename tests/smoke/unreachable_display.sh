#!/usr/bin/env bash
# Starts the real korvane where no display can be used: none named at all, or
# one named whose server is not there. Each time it must say so in one line on
# standard error, print nothing else, and end with exit code 0. What the line
# quotes from the environment comes out as printable ASCII, '?' in place of
# control bytes and bytes from 0x7F up, so it cannot move the cursor, recolour
# the terminal or break the line.
# Usage: unreachable_display.sh KORVANE_BINARY
set -euo pipefail
binary=$1

# A display number no server holds: no socket and no lock file for it.
free=""
for n in $(seq 700 799); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then free=$n; break; fi
done
[ -n "$free" ] || { echo "no free display number found"; exit 1; }

failed=0
korvane_args=()
expected=""
# check NAME MAX_LINES ENV...: runs korvane with only the given display variables.
check() {
    local name=$1 max_lines=$2
    shift 2
    local out err code
    out=$(mktemp)
    err=$(mktemp)
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout 20 "$binary" "${korvane_args[@]}" >"$out" 2>"$err"
    code=$?
    set -e
    local lines
    lines=$(wc -l <"$err")
    if [ "$code" -ne 0 ] || [ -s "$out" ] || [ "$lines" -lt 1 ] || [ "$lines" -gt "$max_lines" ] \
        || ! head -n 1 "$err" | grep -q '^korvane: ' || LC_ALL=C grep -q '[^ -~]' "$err" \
        || { [ -n "$expected" ] && ! grep -qF -- "$expected" "$err"; }; then
        echo "FAIL $name: exit code $code, $lines line(s) on stderr:"
        cat "$err"
        [ -s "$out" ] && { echo "and on stdout:"; cat "$out"; }
        failed=1
    else
        echo "ok   $name: exit code 0, stderr: $(head -n 1 "$err")"
    fi
    rm -f "$out" "$err"
}

check "no display set" 2
check "DISPLAY=:$free with no server" 1 DISPLAY=":$free"
check "WAYLAND_DISPLAY with no compositor, no DISPLAY" 1 WAYLAND_DISPLAY="korvane-no-such-compositor-$free"
check "DISPLAY=:$free.0 and an unreachable WAYLAND_DISPLAY" 1 DISPLAY=":$free.0" \
    WAYLAND_DISPLAY="korvane-no-such-compositor-$free"
# Control bytes (escape, newline, bell) and bytes from 0x7F up in every name shown.
expected="(QT_QPA_PLATFORM=\"xcb?]0;title?\", WAYLAND_DISPLAY=\"w?[31m???\", DISPLAY=\":$free?[2J?\")"
check "names with control bytes and bytes from 0x7F up" 1 QT_QPA_PLATFORM=$'xcb\e]0;title\a' \
    WAYLAND_DISPLAY=$'w\e[31m\x7f\xc3\xa9' DISPLAY=":$free"$'\e[2J\n'
expected=""
# The viewer reads no command line, Qt's own options included: "-platform
# offscreen" must not start it without the display.
korvane_args=(-platform offscreen -display ":$free")
check "Qt's own options on the command line are not read" 1 DISPLAY=":$free"
exit "$failed"
