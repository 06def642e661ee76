#!/usr/bin/env bash
# Builds Korvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${KORVANE_JOBS:-$(nproc)}" --target korvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Korvane is built (build/src/app/korvane), but there is no graphical display here:" >&2
    echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session, or try" >&2
    echo "  xvfb-run -a build/src/app/korvane" >&2
    exit 1
fi
exec build/src/app/korvane
