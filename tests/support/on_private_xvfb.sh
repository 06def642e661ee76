#!/usr/bin/env bash
# Runs COMMAND on an Xvfb server of its own, for the tests on a real X
# server. The server picks a display number that no other server holds and
# tells it once it takes connections (-displayfd), so tests started at once
# never race for a number, and COMMAND starts only when its server is ready.
# The server admits only clients with this run's cookie. Ends with COMMAND's
# exit code; the server goes with it.
# Usage: on_private_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND ARGS...
set -euo pipefail
screen=$1
shift
for tool in Xvfb xauth; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/install-deps.sh"; exit 1; }
done

dir=$(mktemp -d)
server=""
stop_server() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap stop_server EXIT

export XAUTHORITY=$dir/Xauthority
: >"$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie in its file, whatever display the entry
# names; a client looks its cookie up by display number, added below.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$dir/ready"
# -noreset: what clients set stays when the last of them leaves, as on a desktop.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" 3>"$dir/ready" >"$dir/xvfb.log" 2>&1 &
server=$!
number=""
# Generous: a loaded machine only makes the start slower.
read -r -t 120 number <"$dir/ready" || true
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "FAIL: Xvfb did not start:"
    cat "$dir/xvfb.log"
    exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=:$number
set +e
"$@"
code=$?
set -e
exit "$code"
