#!/usr/bin/env bash
# Builds Korvane, installs its Python module for Debian's python3 and starts
# the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(korvane)
python_module=$(sed -n 's/^KORVANE_PYTHON:BOOL=//p' build/CMakeCache.txt)
[ "$python_module" = ON ] && targets+=(korvane_python)
cmake --build build -j"${KORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"
# The Python module where Debian's python3 finds it without PYTHONPATH
# (/usr/local/lib/python3.X/dist-packages), renewed on every run so that it is
# this build's; with sudo when not root, as install-deps.sh does.
if [ "$python_module" = ON ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" cmake --install build --component python --prefix /usr/local >/dev/null
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "Korvane is built (build/src/app/korvane), but there is no graphical display here:" >&2
    echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session, or try" >&2
    echo "  xvfb-run -a build/src/app/korvane" >&2
    exit 1
fi
exec build/src/app/korvane
