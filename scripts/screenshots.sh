#!/usr/bin/env bash
# Takes pictures of Tolvane under a virtual X server: the window with its colour sidebar, the sidebar
# alone, the lightbox (at rest with a note, during and after a move to the stash) and the about dialog.
# Usage: scripts/screenshots.sh [output-dir]     (default: <build>/screenshots; build dir from
#        TOLVANE_BUILD_DIR, default build/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TOLVANE_BUILD_DIR:-$here/build}"
out="${1:-$build/screenshots}"

[ -f "$build/CMakeCache.txt" ] || "$here/scripts/setup.sh" "$build"
cmake --build "$build" --target tolvane_lib

# The picture taker is a small program on top of the application library.
qt_flags="$(pkg-config --cflags Qt6Widgets Qt6Test)"
qt_libs="$(pkg-config --libs Qt6Widgets Qt6Test)"
# shellcheck disable=SC2086
g++ -std=c++17 -fPIC -O1 $qt_flags -I"$here/src" "$here/scripts/screenshots.cpp" \
    "$build/libtolvane_lib.a" $qt_libs -o "$build/screenshots"

mkdir -p "$out"
xvfb-run -a -s "-screen 0 1400x900x24" "$build/screenshots" "$out"
