#!/usr/bin/env bash
# Starts the real korvane where no display can be used: none named at all, or
# one named whose server is not there. Each time it must say so in one line on
# standard error, print nothing else, and end with exit code 0.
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
        || ! head -n 1 "$err" | grep -q '^korvane: '; then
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
# The viewer reads no command line, Qt's own options included: "-platform
# offscreen" must not start it without the display.
korvane_args=(-platform offscreen -display ":$free")
check "Qt's own options on the command line are not read" 1 DISPLAY=":$free"
exit "$failed"
