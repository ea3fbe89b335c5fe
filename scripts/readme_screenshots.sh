#!/usr/bin/env bash
# Takes the README's pictures (docs/screenshots/*.png) from the real program on a private X server:
# generated storyboard frames are imported through the import dialog, tagged, annotated and shown in the
# lightbox by keys and clicks, and a contact sheet page is exported by the program itself.
# Usage: scripts/readme_screenshots.sh [tolvane binary]   (default: build/tolvane, built if missing)
set -eu
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$here/build/tolvane}"
out="$here/docs/screenshots"
if [ ! -x "$bin" ]; then
    [ -f "$here/build/CMakeCache.txt" ] || "$here/scripts/setup.sh" "$here/build"
    cmake --build "$here/build" --target tolvane
    bin="$here/build/tolvane"
fi
bin="$(readlink -f "$bin")"

work="$(mktemp -d "${TMPDIR:-/tmp}/tolvane-shots.XXXXXX")"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$out" "$work/config" "$work/home"
bash "$here/tests/make_frames.sh" "$work/imgs"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION || true

PYTHONPATH="$here/tests" /usr/bin/python3 -u "$here/scripts/readme_screenshots.py" "$bin" "$work" "$out"
ls -l "$out"
