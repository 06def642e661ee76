#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the tree a user gets:
# the programs, their man pages, the licence and changelog, the desktop entry,
# the AppStream metainfo, the hicolor icons and the Python module (which
# Debian's python3 imports from there); with "package" it also builds
# the Debian package and checks its fields, its dependencies, that it holds the
# same files and that lintian finds nothing to say beyond the known notes.
# PYTHON_MODULE is the file name of the Python module's library, or "none"
# for a build without it.
# Usage: check_install.sh CMAKE CPACK BUILD_DIR SOURCE_DIR VERSION tree|package WITH_DUMP(0|1) PYTHON_MODULE
set -euo pipefail
cmake=$1 cpack=$2 build=$3 source=$4 version=$5 mode=$6 with_dump=$7 python_module=${8:-none}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
usr=$root/usr
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: runs the command, shows its output only when it fails.
check() {
    local what=$1 out
    shift
    if ! out=$("$@" 2>&1); then
        fail "$what"
        [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/    /'
    fi
    return 0
}

for tool in desktop-file-validate appstreamcli groff man compare dpkg-deb dpkg-parsechangelog readelf lintian; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run scripts/install-deps.sh"; exit 1; }
done

DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

# Exactly these files, and nothing of the build or the tests besides them. The
# desktop entry, the metainfo and the icons carry the one id.
id=org.korvane.korvane
programs=(korvane)
[ "$with_dump" = 1 ] && programs+=(korvane-dump)
expected=(
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/16x16/apps/$id.png
    share/icons/hicolor/32x32/apps/$id.png
    share/icons/hicolor/48x48/apps/$id.png
    share/icons/hicolor/scalable/apps/$id.svg
    share/doc/korvane/copyright
    share/doc/korvane/changelog.gz
)
for program in "${programs[@]}"; do
    expected+=("bin/$program" "share/man/man1/$program.1.gz")
done
[ "$with_dump" = 1 ] && expected+=(share/doc/korvane/korvane-dump.schema.json)
# The Python module, where Debian's python3 looks for a package's modules.
python_dir=lib/python3/dist-packages
if [ "$python_module" != none ]; then
    for file in __init__.py errors.py dask.py "$python_module"; do expected+=("$python_dir/korvane/$file"); done
fi
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
(cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed"
check "the installed files are the expected ones (< missing, > unexpected)" \
    diff "$work/expected" "$work/installed"
[ -d "$usr" ] && [ "$(ls -A "$root")" = usr ] || fail "everything goes under the prefix /usr"

# The programs start from where they are installed. The viewer reads no command
# line, so it is run without a display, where it says so and ends with 0.
for program in "${programs[@]}"; do
    [ -x "$usr/bin/$program" ] || fail "$program is not executable"
    # Hardened as Debian builds: bound at start, read-only relocations, and no
    # search path of their own for libraries.
    dynamic=$(readelf -d "$usr/bin/$program")
    grep -q 'FLAGS_1.*NOW.*PIE\|FLAGS_1.*PIE.*NOW' <<<"$dynamic" || fail "$program is not a PIE bound now: $(grep FLAGS <<<"$dynamic")"
    readelf -lW "$usr/bin/$program" | grep -q GNU_RELRO || fail "$program has no RELRO segment"
    if grep -E 'RPATH|RUNPATH' <<<"$dynamic"; then fail "$program carries a library search path"; fi
    # libcrypto is loaded when first asked for, not at every start.
    if grep -E 'NEEDED.*libcrypto' <<<"$dynamic"; then fail "$program loads libcrypto at start"; fi
done

if [ "$python_module" != none ] && [ -f "$usr/$python_dir/korvane/$python_module" ]; then
    if grep -E 'RPATH|RUNPATH' <<<"$(readelf -d "$usr/$python_dir/korvane/$python_module")"; then
        fail "the Python module carries a library search path"
    fi
fi

# The licence the repository gives, and a changelog naming this version.
doc=$usr/share/doc/korvane
if [ -f "$doc/copyright" ]; then
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
        fail "copyright is not in the machine-readable format"
    grep -qF "$(sed -n 's/^Permission/Permission/p' "$source/LICENSE")" "$doc/copyright" ||
        fail "copyright does not carry the licence of LICENSE"
fi
if [ -f "$doc/changelog.gz" ]; then
    changed=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)
    [ "$changed" = "$version" ] || fail "the changelog's newest version is '$changed', not $version"
fi
if out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/korvane" 2>&1); then
    grep -q 'no graphical display' <<<"$out" || fail "korvane without a display: unexpected output: $out"
else
    fail "korvane without a display ended with $?: $out"
fi
if [ "$with_dump" = 1 ]; then
    dump=$usr/bin/korvane-dump
    if out=$("$dump" --version 2>&1); then
        grep -qF "$version" <<<"$out" || fail "korvane-dump --version does not name $version: $out"
    else
        fail "korvane-dump --version ended with $?: $out"
    fi
    if help=$("$dump" --help 2>&1); then
        # Every option the man page explains is one the program offers.
        for option in $(grep -o '^\.BI\? \\-\\-[a-z]*' "$source/packaging/man/korvane-dump.1.in" | sed 's/.*\\-\\-/--/'); do
            grep -qF -- "$option" <<<"$help" || fail "korvane-dump --help does not offer $option of its man page"
        done
    else
        fail "korvane-dump --help ended with $?: $help"
    fi
fi

# Debian's python3 imports the installed module (and nothing of the build)
# and reads an image with it. Not in a sanitized build, whose module needs
# the sanitizer runtimes preloaded.
if [ "$python_module" != none ] && [ "$mode" = package ]; then
    check "python3 imports the installed korvane and reads an image" \
        env PYTHONPATH="$usr/$python_dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -s -c '
import sys, korvane, korvane.dask
assert korvane.__file__.startswith(sys.argv[1] + "/"), korvane.__file__
image = korvane.open(sys.argv[2])
assert image.to_dict()["sections"] and image.FILE_HEADER.Machine == 0x14C, image.to_dict()
' "$usr/$python_dir" "$source/fuzz/corpus/sample.exe"
fi

# Man pages: groff finds nothing to warn about, they name this version, and at
# no terminal width does man break a program's name at its hyphen.
for program in "${programs[@]}"; do
    page=$usr/share/man/man1/$program.1.gz
    [ -f "$page" ] || continue
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $program.1: $warnings"
    zcat "$page" | grep -q "^\.TH ${program^^} 1 .*\"Korvane $version\"" || fail "$program.1 does not name Korvane $version"
    for width in $(seq 40 160); do
        broken=$(MANWIDTH=$width man -l "$page" 2>&1 | grep -E 'korvane[-‐]$' || true)
        [ -z "$broken" ] || { fail "man $program at width $width breaks a name: $broken"; break; }
    done
done

# The desktop entry starts the installed viewer, without arguments, under the installed icon's
# name, in one main category; the validator has not even a hint.
desktop=$usr/share/applications/$id.desktop
if [ -f "$desktop" ]; then
    said=$(desktop-file-validate "$desktop" 2>&1) || true
    [ -z "$said" ] || fail "desktop-file-validate $id.desktop: $said"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ "$exec_line" = korvane ] || fail "Exec= starts '$exec_line', not korvane alone"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ "$icon" = "$id" ] || fail "the icon is named '$icon', not $id"
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no installed icon named '$icon'"
    grep -qx 'Categories=Development;' "$desktop" || fail "the category is not Development alone"
fi

# The metainfo validates together with the desktop entry and icons beside it,
# without even a pedantic note, carries this version as a release and the
# licence, and names programs that are installed.
metainfo=$usr/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
    check "appstreamcli validate --pedantic" appstreamcli validate --pedantic --no-net "$metainfo"
    notes=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1 | grep -E '^[EWIP]:' || true)
    [ -z "$notes" ] || fail "appstreamcli validate --pedantic: $notes"
    check "appstreamcli validate-tree" appstreamcli validate-tree --pedantic --no-net "$root"
    grep -q "<id>$id</id>" "$metainfo" || fail "the component id is not $id"
    grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo does not give the licence MIT"
    grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || fail "metainfo has no release $version"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "metainfo does not launch $id.desktop"
    binaries=$(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo" | sort | tr '\n' ' ')
    [ "$binaries" = "$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')" ] ||
        fail "metainfo provides '$binaries', installed are '${programs[*]}'"
fi

# Icons: 16 and 32 px are icons 112 and 113 pixel for pixel, 48 px has its size.
hicolor=$usr/share/icons/hicolor
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for size in 16 32 48; do
    png=$hicolor/${size}x$size/apps/$id.png
    [ -f "$png" ] || continue
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "$(png_size "$png")" = "${size}x$size" ] || fail "$png is $(png_size "$png"), not ${size}x$size"
done
for pair in 16:icon112 32:icon113; do
    png=$hicolor/${pair%%:*}x${pair%%:*}/apps/$id.png
    [ -f "$png" ] || continue
    check "$png shows the pixels of ${pair#*:}.xpm" \
        compare -metric AE "$source/src/resources/images/${pair#*:}.xpm" "$png" null:
done

if [ "$mode" = package ]; then
    # cpack writes its package and its staging tree into our own folder, not the build tree.
    "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack -G DEB"; }
    debs=("$work/package"/korvane_"$version"_*.deb)
    if [ ! -f "${debs[0]}" ] || [ ${#debs[@]} -ne 1 ]; then
        fail "cpack made no single korvane_${version}_*.deb: $(ls "$work/package")"
    else
        deb=${debs[0]}
        info=$(dpkg-deb -I "$deb")
        field() { sed -n "s/^ $1: //p" <<<"$info"; }
        [ "$(field Package)" = korvane ] || fail "package name is '$(field Package)'"
        [ "$(field Version)" = "$version" ] || fail "package version is '$(field Version)'"
        depends=$(field Depends)
        names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
        # libssl3 is loaded, not linked: only the package says the programs need it.
        for lib in libqt6widgets6 libqt6gui6 libqt6core6 libc6 libstdc++6 libssl3; do
            grep -qxF "$lib" <<<"$names" || fail "the package does not depend on $lib: $depends"
        done
        if grep -qE 'asan|ubsan' <<<"$names"; then fail "the package depends on a sanitizer runtime: $depends"; fi
        if [ "$python_module" != none ]; then
            # The module's python3, without making the viewer need it; bytecode made
            # at install and removed before removal, as Debian's Python packages do.
            grep -q '^python3 (>= 3\.[0-9]*~), python3 (<< 3\.[0-9]*)$' <<<"$(field Recommends)" ||
                fail "the package does not recommend the module's python3: '$(field Recommends)'"
            dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q 'py3compile -p korvane' ||
                fail "postinst does not byte-compile the module"
            dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./prerm | grep -q 'py3clean -p korvane' ||
                fail "prerm does not remove the module's bytecode"
        fi
        # The package holds the tree cmake --install makes, no more, no less.
        dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort >"$work/packed"
        check "the package holds the installed files (< installed only, > packed only)" \
            diff "$work/installed" "$work/packed"
        # lintian, pedantic and with the informational tags, has nothing to say
        # but what is known: fortified functions cannot be seen in korvane, whose
        # copies all have sizes known only at run time.
        known='^I: korvane: hardening-no-fortify-functions \[usr/bin/korvane\]$'
        said=$(lintian --allow-root --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1) || true
        unknown=$(grep -v -e "$known" <<<"$said" || true)
        [ -z "$unknown" ] || fail "lintian --pedantic: $(sed 's/^/    /' <<<"$unknown")"
        # apt would install it: its dependencies resolve on this system.
        check "apt-get --simulate install the package" apt-get install --simulate --no-install-recommends "$deb"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install checks passed ($mode, programs: ${programs[*]})"
