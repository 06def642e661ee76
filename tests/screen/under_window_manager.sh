#!/usr/bin/env bash
# Runs the screen suite on a private 1920 x 1080 Xvfb server under a real
# window manager (openbox), so that every window gets the frame and title bar
# a desktop gives it.
# Usage: under_window_manager.sh SCREEN_TESTS_BINARY ARGS...
set -euo pipefail

if [ -z "${KORVANE_WM_INNER:-}" ]; then
    for tool in openbox xprop; do
        command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/install-deps.sh"; exit 1; }
    done
    export KORVANE_WM_INNER=1
    exec "$(dirname "$0")/../support/on_private_xvfb.sh" 1920x1080x24 "$0" "$@"
fi

binary=$1
shift
config=$(mktemp -d)
openbox --sm-disable >"$config/openbox.log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -rf "$config"' EXIT
# The window manager is there once it has named itself on the root window
# (the server takes connections already; a loaded machine only slows this).
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || { echo "openbox ended at start:"; cat "$config/openbox.log"; exit 1; }
    sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start"; exit 1; }

# Nothing of the user's desktop session may reach the suite's windows.
export XDG_CONFIG_HOME=$config
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
"$binary" --window-manager "$@"
