#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, run and test, and any
# named as arguments (a script's own tools), when any is missing. Run by the
# other scripts.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    xvfb xauth x11-utils xdotool openbox util-linux imagemagick python3
    fonts-dejavu-core
    desktop-file-utils appstream dpkg-dev librsvg2-bin groff-base man-db lintian binutils
    nlohmann-json3-dev python3-jsonschema
    libxxhash-dev
    nsis-common
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
